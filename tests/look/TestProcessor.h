#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

/** A processor with no audio of its own, holding the compressor parameters the
    graph reads and two parameters whose texts run up and down for typed entry. */
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor() : state (*this, nullptr, "PARAMS", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> ("c_thr", "DYN Comp Threshold",
                                                            juce::NormalisableRange<float> (-40.0f, 20.0f), -10.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> ("c_rat", "DYN Comp Ratio",
                                                            juce::NormalisableRange<float> (0.0f, 10.0f), 3.0f));
        l.add (std::make_unique<juce::AudioParameterBool> ("c_pull", "DYN Comp Pull", false));
        l.add (std::make_unique<juce::AudioParameterBool> ("c_on", "DYN Comp In", true));

        // A time in ms up to 1 s, then in seconds: texts of the strip's own kind.
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "up", "Release", juce::NormalisableRange<float> (10.0f, 3000.0f, 0.0f, 0.3f), 100.0f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                return v < 1000.0f ? juce::String (v, 1) + " ms" : juce::String (v / 1000.0f, 2) + " s";
            })));

        // Texts that fall while the value rises (an attenuation shown as a level).
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "down", "Range", juce::NormalisableRange<float> (0.0f, 80.0f), 20.0f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                return juce::String (-v, 1) + " dB";
            })));
        return l;
    }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** Sets a parameter by its plain value. */
    void set (const char* id, float plain)
    {
        auto* p = state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    juce::AudioProcessorValueTreeState state;
};
