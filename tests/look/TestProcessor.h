#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "common/BareProcessor.h"

/** A processor with no audio of its own, holding the compressor parameters the
    graph reads and two parameters whose texts run up and down for typed entry. */
class TestProcessor : public BareProcessor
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
        // A level in signed dB with one decimal, as the strip's trims and gains read.
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "trim", "Trim", juce::NormalisableRange<float> (-10.0f, 10.0f), 0.0f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                return (v >= 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
            })));

        // Words at the ends: "-inf" at the bottom of a fader, "Limit" over the top of a ratio,
        // "AUTO" at the bottom of a channel count.
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "fader", "Fader", juce::NormalisableRange<float> (-90.0f, 10.0f, 0.0f, 2.7f), 0.0f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                return v <= -89.9f ? juce::String ("-inf") : (v >= 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
            })));
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "ratio", "Ratio", juce::NormalisableRange<float> (0.0f, 10.0f), 3.0f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                return v >= 9.5f ? juce::String ("Limit") : juce::String (1.0f + v, 1) + ":1";
            })));
        l.add (std::make_unique<juce::AudioParameterInt> (
            "count", "Channels", 0, 48, 0,
            juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int)
            {
                return v == 0 ? juce::String ("AUTO") : juce::String (v);
            })));

        // A percentage of twice the value, and a frequency in Hz or kHz.
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "drive", "Drive", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                return juce::String (juce::roundToInt (v * 200.0f)) + "%";
            })));
        l.add (std::make_unique<juce::AudioParameterFloat> (
            "freq", "Frequency", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.25f), 1000.0f,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction ([] (float v, int)
            {
                if (v >= 1000.0f)
                    return juce::String (v / 1000.0f, v < 10000.0f ? 2 : 1) + " kHz";
                return juce::String (juce::roundToInt (v)) + " Hz";
            })));
        return l;
    }

    /** Sets a parameter by its plain value. */
    void set (const char* id, float plain)
    {
        auto* p = state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    juce::AudioProcessorValueTreeState state;
};
