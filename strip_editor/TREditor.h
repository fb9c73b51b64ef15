#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/PluginProcessor.h"
#include "look/HostWindowFit.h"
#include "look/Logo.h"
#include "strip_editor/StripPanel.h"

/**
    The channel strip's plug-in editor: the strip panel, scaled as a whole to the
    window, with the studio logo on top. It picks the full or the meter-only layout
    from the layout preference and its width, drives the panel's refresh every 33 ms
    and counts itself in the processor's open editors, which feeds the analyser.
*/
class TREditor : public juce::AudioProcessorEditor,
                 private juce::Timer
{
public:
    explicit TREditor (TRProcessor&);
    ~TREditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Chooses the layout from the preference and the width, and applies it. */
    void applyLayout();

    TRProcessor& proc;
    StripPanel panel;

private:
    void timerCallback() override;
    void placeLogo();
    void showLayoutChildren (bool meterOnly);

    bool applying = false;
    kqs::HostWindowConstrainer lv2Fit { *this };
    KQStudioLogo logo { 0.15f, 0.015f, 0.024f, true };

    /** Shows the controls' tooltips over this window, in the panel's look. */
    juce::TooltipWindow tooltips { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TREditor)
};
