/*
 * Turns parameter values into the texts a host displays, and puts parameters into a layout. The
 * text functions depend on nothing but their argument, and the layout code wraps them in the
 * functions it hands to addFloat.
 */
#include "engine/ParameterAdder.h"
#include "dsp/Dynamics.h"
#include <algorithm>
#include <cmath>

namespace trc
{
juce::String db (double x)
{
    return (x >= 0.0 ? "+" : "") + juce::String (x, 1) + " dB";
}

juce::String hz (double x)
{
    if (x >= 1000.0)
        return juce::String (x / 1000.0, x < 10000.0 ? 2 : 1) + " kHz";
    return nint (x) + " Hz";
}

juce::String nint (double x)
{
    return juce::String ((juce::int64) std::nearbyint (x));
}

juce::String ratioText (float position)
{
    // A slope s stands for the ratio 1 / (1 - s): 0.6 gives 1 / 0.4, "2.5:1". Close to 1 the
    // division would run off towards infinity, hence the early "Limit".
    const auto s = ratioSlope (position);
    if (s >= 0.999)
        return "Limit";
    const auto r = 1.0 / (1.0 - s);
    return r > 1000.0 ? juce::String ("Limit") : juce::String (r, 1) + ":1";
}

juce::String releaseText (double position)
{
    // Exponential from 30 ms to 3 s: position 4.95 is half way, 0.03 * 100^0.5 = 0.3 s, "300 ms".
    // Positions past 9.9 stay at 3 s.
    const auto seconds = position < 0.0 ? 0.03 : 0.03 * std::pow (100.0, std::min (position, 9.9) / 9.9);
    if (seconds < 1.0)
        return nint (seconds * 1000.0) + " ms";
    return juce::String (seconds, 2) + " s";
}

void ParameterAdder::addFloat (const char* id, const char* name, float min, float max, float def,
                               Text text, float skew) const
{
    // The interval of 0 leaves the range without steps.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (min, max, 0.0f, skew), def,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text))));
}

void ParameterAdder::addSwitch (const char* id, const char* name, bool def) const
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, def));
}

void ParameterAdder::addChoice (const char* id, const char* name, juce::StringArray items) const
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, 0));
}
}
