#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "look/HostWindowFit.h"
#include "look/Logo.h"
#include "mixbus/MBPanel.h"

class MBProcessor;

/**
    The mix bus's plug-in window: the panel scaled uniformly to the window (0.6 ... 1.6 of
    900 x 650, at that aspect), the studio logo over it and the panel's 33 ms refresh.
    Only hosts create it; the console shows the panel on its own.
*/
class MBEditor : public juce::AudioProcessorEditor,
                 private juce::Timer
{
public:
    explicit MBEditor (MBProcessor& processor);
    ~MBEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where the logo goes in a window of W x H for an image of imageW x imageH pixels:
        its height 0.04 of the width, its left edge at 0.33 of the width, its top at 0.025
        of the height, padded by 0.12 of its height. Empty for an empty image. */
    static juce::Rectangle<int> logoBounds (float W, float H, int imageW, int imageH, bool padded);

    /** The logo's left edge and top as fractions of the window's width and height, and its
        height as a fraction of the width. */
    static constexpr float logoX = 0.33f, logoY = 0.025f, logoHeight = 0.04f;

    MBPanel panel;
    KQStudioLogo logo { logoX, logoY, logoHeight, true };

private:
    void timerCallback() override;
    void placeLogo();

    /** Shows the controls' tooltips over this window, in the panel's look. */
    juce::TooltipWindow tooltips { this };
    kqs::HostWindowConstrainer lv2Fit { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBEditor)
};
