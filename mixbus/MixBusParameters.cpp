#include "mixbus/MixBusProcessor.h"
#include "engine/Parameters.h"
#include <algorithm>
#include <cmath>

namespace
{
    using TextFunction = std::function<juce::String (float, int)>;

    // Nearest integer, halves to the even neighbour (the default rounding mode).
    juce::String nint (double x)
    {
        return juce::String ((juce::int64) std::nearbyint (x));
    }

    juce::String ratioText (float value)
    {
        const auto s = trc::ratioSlope (value);
        if (s >= 0.999)
            return "Limit";
        const auto r = 1.0 / (1.0 - s);
        return r > 1000.0 ? juce::String ("Limit") : juce::String (r, 1) + ":1";
    }

    juce::String releaseText (float value)
    {
        const auto v = (double) value;
        if (v >= 9.9)
            return "AUTO";
        const auto seconds = v < 0.0 ? 0.03 : 0.03 * std::pow (100.0, std::min (v, 9.9) / 9.9);
        if (seconds < 1.0)
            return nint (seconds * 1000.0) + " ms";
        return juce::String (seconds, 2) + " s";
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout MBProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, float min, float max,
                                     float def, TextFunction text, float skew = 1.0f)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (min, max, 0.0f, skew), def,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text))));
    };
    const auto addSwitch = [&layout] (const char* id, const char* name, bool def)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def));
    };
    const auto addChoice = [&layout] (const char* id, const char* name, juce::StringArray items)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, 0));
    };

    const TextFunction decibel = [] (float v, int) { return trc::db (v); };
    const TextFunction percent = [] (float v, int) { return nint ((double) v * 100.0) + "%"; };

    addSwitch ("noise", "SUM Noise", true);
    layout.add (std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { "chans", 1 }, "SUM Channels", 0, 48, 0,
        juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int)
        {
            return v == 0 ? juce::String ("AUTO") : juce::String (v);
        })));
    addSwitch ("c_on", "BUS Comp In", false);
    addFloat ("c_thr", "BUS Comp Threshold", -10.0f, 20.0f, 10.0f,
              [] (float v, int) { return juce::String (v, 1) + " dBu"; });
    addSwitch ("c_pull", "BUS Comp Pull -20", false);
    addFloat ("c_rat", "BUS Comp Ratio", 0.0f, 10.0f, 3.0f, [] (float v, int) { return ratioText (v); });
    addSwitch ("c_fast", "BUS Comp Fast", false);
    addFloat ("c_rel", "BUS Comp Release", 0.0f, 10.0f, 10.0f, [] (float v, int) { return releaseText (v); });
    addFloat ("c_gain", "BUS Comp Make-up", 0.0f, 30.0f, 0.0f, decibel);

    // Skewed so that -12 dB sits at half travel: log (0.5) / log (0.78), in single precision.
    const auto faderSkew = std::log (0.5f) / std::log (0.78f);
    addFloat ("fader", "OUT Fader", -90.0f, 10.0f, 0.0f, [] (float v, int)
    {
        return v <= -89.9f ? juce::String ("-inf") : trc::db (v);
    }, faderSkew);
    addSwitch ("cut", "OUT Cut", false);
    addSwitch ("bypass", "Bypass", false);

    addChoice ("ch_engine", "CHR Engine", { "Off (V3)", "Channel9 Tarn", "Tarnrland" });
    addFloat ("ch_drive", "CHR Drive", 0.0f, 1.0f, 0.5f, [] (float v, int) { return nint (v * 200.0f) + "%"; });
    addFloat ("ch_push", "CHR Push", 0.0f, 18.0f, 0.0f, [] (float v, int) { return "+" + juce::String (v, 1) + " dB"; });
    addFloat ("ch_bloom", "CHR Thermal Bloom", 0.0f, 1.0f, 0.0f, percent);
    addFloat ("g_drive", "RAIL Global Drive", -6.0f, 12.0f, 0.0f, decibel);
    addFloat ("sag", "RAIL Sag", 0.0f, 1.0f, 0.0f, percent);
    addChoice ("quality", "OUT Oversampling", { "2x", "4x" });

    return layout;
}

int MBProcessor::effectiveChannelCount (int chans, int railStrips, int consoleCount) noexcept
{
    if (chans > 0)
        return chans;
    if (railStrips > 0)
        return railStrips;
    if (consoleCount > 0)
        return consoleCount;
    return 24;
}
