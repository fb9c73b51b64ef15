/*
 * Turns the panel's values into the strings and the one bar shape that paint() draws. The
 * functions hold no state and depend only on their arguments, so the thresholds here decide what a
 * reading looks like, and paint() repeats some of them to pick matching colours.
 */
#include "mixbus/MBPanelTexts.h"
#include "look/LevelMeter.h"

juce::String mbtext::vu (float db)
{
    if (db < -40.0f)
        return "--";

    const auto shown = juce::jmin (db, kqs::meterTopVu);
    // The plus sign waits for 0.05 so that a value printed as 0.0 carries none: 0.04 gives "0.0",
    // 0.3 gives "+0.3".
    return (shown > 0.05f ? "+" : "") + juce::String (shown, 1);
}

juce::String mbtext::peak (float db)
{
    return "picco " + (db < -99.0f ? juce::String ("-inf") : juce::String (juce::jmin (db, kqs::meterTopDb), 1)) + " dBFS";
}

juce::String mbtext::gainReduction (float grDb)
{
    return grDb >= 0.1f ? "-" + juce::String (grDb, 1) + " dB" : juce::String ("0 dB");
}

juce::Rectangle<float> mbtext::gainReductionBar (float grDb)
{
    const float f = juce::jlimit (0.0f, 1.0f, grDb / 20.0f);

    // Written as a negation so that NaN also ends here with an empty bar. For 6 dB, f is 0.3: the
    // bar is 72 wide and starts at 512.
    if (! (f > 0.0f))
        return {};

    return { 584.0f - 240.0f * f, 282.0f, 240.0f * f, 8.0f };
}

juce::String mbtext::summing (int n, int chans, int railStrips)
{
    // Follows the order of effectiveChannelCount(): a fixed count, then the rail. The console's
    // count and the default of 24 share the plain AUTO label.
    const char* source = chans != 0 ? " canali" : railStrips > 0 ? " canali (AUTO, dalla rete)" : " canali (AUTO)";
    return juce::String (n) + source;
}

juce::String mbtext::noise (bool on, int n)
{
    if (! on)
        return "Rumore della somma spento";

    // NE5532 summing amplifier with n inputs: noise gain 1 + N, referred to 0 dBFS = +18 dBu.
    const int m = n >= 2 ? n : 1;
    // Uses the same floor as the audio code's noiseFloorDb, so change them together. With 24
    // channels, 27.96 - 138.8 gives -111.
    const int db = juce::roundToInt (20.0 * std::log10 (m + 1.0) - 120.8 - 18.0);
    return "Rumore della somma " + juce::String (db) + " dBFS (NE5532, 1 + N)";
}

juce::String mbtext::link (bool linked, bool fromConsole)
{
    return fromConsole ? "comandato dalla console" : linked ? "console collegata" : "console non aperta";
}

juce::String mbtext::railFirst (bool otherMaster, bool railOwner, int railStrips)
{
    if (otherMaster)
        return "Un altro Mix Bus fa da master";

    return railOwner ? "Master: " + juce::String (railStrips) + " canali" : juce::String ("Rete non attiva");
}

juce::String mbtext::railSecond (bool otherMaster, float railSagDb)
{
    if (otherMaster)
        return "questo resta un bus normale";

    if (! (railSagDb >= 0.05f))
        return "nessun calo dell'alimentazione";

    return "calo alimentazione -" + juce::String (railSagDb, 1) + " dB";
}

juce::String mbtext::fader (double db)
{
    if (db <= -89.9)
        return "-inf";

    // Without this case a value such as -0.04 could print as a negative zero.
    if (std::abs (db) < 0.05)
        return "0.0";

    return (db > 0.0 ? "+" : "") + juce::String (db, 1);
}
