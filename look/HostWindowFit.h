#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

namespace kqs
{
/**
    The constrainer of a plug-in editor inside an LV2 host's window.

    LV2 hosts may size their window freely, and JUCE's LV2 wrapper hands that size on to the
    editor as its wanted bounds. Size limits and the aspect alone would then make the panel
    larger than the window and cut off its lower or right part. When the wanted size is the
    window's own, this constrainer gives the largest size of the editor's aspect that fits
    the window (capped at the maximum, and below the minimum when the window is smaller than
    that), at the window's top left; the wrapper paints the rest black. Any other wanted size
    (the resizer corner, the editor's own limits) is constrained as JUCE's default does.
*/
class HostWindowConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit HostWindowConstrainer (juce::Component& editorToFit) : editor (editorToFit) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    juce::Component& editor;

    JUCE_DECLARE_NON_COPYABLE (HostWindowConstrainer)
};

/** Gives an editor that runs in an LV2 host the constrainer above; in every other host and
    in the standalone program it keeps JUCE's own, which those hosts ask for its limits. */
void fitToLv2HostWindow (juce::AudioProcessorEditor& editor, HostWindowConstrainer& constrainer);

/** Sets an editor's size limits on the constrainer it uses (JUCE's setResizeLimits serves
    only its default one) and constrains its bounds to them, as setResizeLimits does. */
void setEditorSizeLimits (juce::AudioProcessorEditor& editor, int minW, int minH, int maxW, int maxH);

/** Scales a panel drawn in units nominalWidth wide to a window width wide. A window of no
    width (a host may size one so while hidden) keeps the last scale: a scale of 0 has no
    inverse, and every mouse position over the panel would become non-finite. */
void scaleToWidth (juce::Component& panel, int width, int nominalWidth);
}
