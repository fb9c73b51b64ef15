/*
 * Declares the parameters that the host sees and the rule that turns the channel setting into a
 * count. The constructor hands the layout to the base class and then looks parameters up by these
 * ID strings, so an ID changed here must change there too. The text functions only shape what is
 * displayed; the processing reads the plain values.
 */
#include "mixbus/MixBusProcessor.h"
#include "engine/ParameterAdder.h"
#include <algorithm>
#include <cmath>

juce::AudioProcessorValueTreeState::ParameterLayout MBProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const trc::ParameterAdder params { layout };
    using TextFunction = trc::ParameterAdder::Text;

    const TextFunction decibel = [] (float v, int) { return trc::db (v); };
    const TextFunction percent = [] (float v, int) { return trc::nint ((double) v * 100.0) + "%"; };

    params.addSwitch ("noise", "SUM Noise", true);
    // Zero is not a count but the request for AUTO, which effectiveChannelCount() resolves.
    layout.add (std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID { "chans", 1 }, "SUM Channels", 0, 48, 0,
        juce::AudioParameterIntAttributes().withStringFromValueFunction ([] (int v, int)
        {
            return v == 0 ? juce::String ("AUTO") : juce::String (v);
        })));
    params.addSwitch ("c_on", "BUS Comp In", false);
    params.addFloat ("c_thr", "BUS Comp Threshold", -10.0f, 20.0f, 10.0f,
              [] (float v, int) { return juce::String (v, 1) + " dBu"; });
    params.addSwitch ("c_pull", "BUS Comp Pull -20", false);
    params.addFloat ("c_rat", "BUS Comp Ratio", 0.0f, 10.0f, 3.0f, [] (float v, int) { return trc::ratioText (v); });
    params.addSwitch ("c_fast", "BUS Comp Fast", false);
    // The default of 10 therefore starts as AUTO. The comparison is in double, and the float
    // nearest to 9.9 lies just below it, so that value still goes to releaseText().
    params.addFloat ("c_rel", "BUS Comp Release", 0.0f, 10.0f, 10.0f, [] (float v, int) { return (double) v >= 9.9 ? juce::String ("AUTO") : trc::releaseText (v); });
    params.addFloat ("c_gain", "BUS Comp Make-up", 0.0f, 30.0f, 0.0f, decibel);

    // Skewed so that -12 dB sits at half travel: log (0.5) / log (0.78), in single precision.
    const auto faderSkew = std::log (0.5f) / std::log (0.78f);
    // On the range -90 to 10, -12 dB is 0.78 of the way up; raised to the skew of about 2.79 that
    // becomes 0.5. By the same rule 0 dB sits near 0.75 of the travel.
    params.addFloat ("fader", "OUT Fader", -90.0f, 10.0f, 0.0f, [] (float v, int)
    {
        return v <= -89.9f ? juce::String ("-inf") : trc::db (v);
    }, faderSkew);
    params.addSwitch ("cut", "OUT Cut", false);
    params.addSwitch ("bypass", "Bypass", false);

    // The processor uses the index of the choice, so the order matters; at index 0 the panel dims
    // the drive control.
    params.addChoice ("ch_engine", "CHR Engine", { "Off (V3)", "Channel9 Tarn", "Tarnrland" });
    // Shown on a scale of 0 to 200%, so the default of 0.5 reads 100%.
    params.addFloat ("ch_drive", "CHR Drive", 0.0f, 1.0f, 0.5f, [] (float v, int) { return trc::nint (v * 200.0f) + "%"; });
    params.addFloat ("ch_push", "CHR Push", 0.0f, 18.0f, 0.0f, [] (float v, int) { return "+" + juce::String (v, 1) + " dB"; });
    params.addFloat ("ch_bloom", "CHR Thermal Bloom", 0.0f, 1.0f, 0.0f, percent);
    // Added to ch_push before the character stage: a push of 6 dB with -2 dB here gives 4 dB.
    params.addFloat ("g_drive", "RAIL Global Drive", -6.0f, 12.0f, 0.0f, decibel);
    params.addFloat ("sag", "RAIL Sag", 0.0f, 1.0f, 0.0f, percent);
    params.addChoice ("quality", "OUT Oversampling", { "2x", "4x" });

    return layout;
}

// The first positive source wins: the user's setting, the strips on the rail, the console's count,
// then 24. With chans 0, no strips and a console count of 16 the result is 16.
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
