#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/** The studio logo picture, drawn on a dark plate. Clicks pass through it; the
    owning editor places it with relX, relY and relHeight. */
class KQStudioLogo : public juce::Component
{
public:
    KQStudioLogo (float relX, float relY, float relHeight, bool backplate);
    ~KQStudioLogo() override;

    void paint (juce::Graphics&) override;

    float relX, relY, relHeight;  /**< left and top as fractions of the editor, height as a fraction of its width */
    bool backplate;               /**< draw the plate and a margin around the picture */
    juce::Image image;            /**< the embedded PNG (invalid when it failed to load) */

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KQStudioLogo)
};

namespace kqs
{
/** Draws the brand text "KQ Console 52" with a caption below it in area. */
void logo (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption);

/** How far right of its area's left edge logo's texts reach with this caption (the wider
    of the brand text and the caption), when the area is wide enough for both. */
float logoTextWidth (const juce::String& caption);
}
