#pragma once
#include <juce_graphics/juce_graphics.h>

/** The readouts of the mix bus panel, as it draws them. */
namespace mbtext
{
/** A VU reading: "--" below -40, a "+" above 0.05, one decimal. */
juce::String vu (float db);

/** The held peak of both meters: "picco -inf dBFS" below -99, else one decimal. */
juce::String peak (float db);

/** Gain reduction: "-6.0 dB" from 0.1 dB on, else "0 dB". */
juce::String gainReduction (float grDb);

/** The reduction bar on its 240-unit track at (344, 282): 12 units per dB up to 20 dB,
    growing leftwards from the track's right end; empty for no reduction. */
juce::Rectangle<float> gainReductionBar (float grDb);

/** The summed channel count n, marked as the AUTO count (and where it came from)
    unless "chans" fixed it. */
juce::String summing (int n, int chans, int railStrips);

/** The summing noise of n channels (1 + N op-amps, at least two), or that it is off. */
juce::String noise (bool on, int n);

/** The console link's status line. */
juce::String link (bool linked, bool fromConsole);

/** The two lines of the rail status: who is master, then the sag. */
juce::String railFirst (bool otherMaster, bool railOwner, int railStrips);
juce::String railSecond (bool otherMaster, float railSagDb);

/** The fader position: "-inf" at the bottom, "0.0" near unity, a "+" above it. */
juce::String fader (double db);
}
