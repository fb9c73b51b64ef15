#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The compressor's static transfer curve (-50 ... +26 dBu on both axes) with the
    current input level as a dot. Reads "c_thr", "c_pull", "c_rat" and "c_on"
    from the processor's tree at every paint; the owner writes inputDb and repaints. */
class CompGraph : public juce::Component
{
public:
    explicit CompGraph (juce::AudioProcessorValueTreeState& state);
    ~CompGraph() override;

    void paint (juce::Graphics&) override;

    float inputDb = -100.0f;  /**< current input level in dBu (0 dBFS = +18 dBu) */
    juce::AudioProcessorValueTreeState& state;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompGraph)
};
