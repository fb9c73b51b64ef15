/*
 * Checks how knob positions and host parameters become the settings a channel strip runs on. The
 * knob maps are compared with circuit formulas written out again here, and the tolerances with a
 * second copy of the random generator, so a change to either side breaks the match. The reader
 * tests build a parameter state that holds just some of the strip's parameters, then follow values
 * from there through fill, smoothedTarget and tolerances into StripSettings. The last test covers
 * changedSince, which also updates the snapshot it is given, so the order of its calls matters.
 */
#include <gtest/gtest.h>
#include "common/BareProcessor.h"
#include "dsp/StripSettings.h"
#include <cmath>
#include <thread>

namespace
{
    // The point halfway between two frequencies on a logarithmic scale: 31.5 and 50 give about
    // 39.7, where a linear map would give 40.75.
    double geoMean (double a, double b) { return std::sqrt (a * b); }

    // Straight from the circuit: pot legs, shunt resistor and the band capacitor.
    double potRatio (double p)
    {
        // At p = 0 the legs are 2200 and 270 ohms; 270 in parallel with 910 is about 208.2, and
        // 208.2 / 2408.2 gives a ratio of about 0.0865.
        const double upper = (1.0 - p) * 2200.0;
        if (upper <= 0.0)
            return 1.0;
        const double lower = p * 2200.0 + 270.0;
        const double shunted = 1.0 / (1.0 / lower + 1.0 / 910.0);
        return shunted / (upper + shunted);
    }
}

TEST (KnobMaps, FilterCornersInterpolateLogarithmically)
{
    // The corners sit 0.2 apart, six for each filter, so 0.1, 0.5 and 0.9 fall halfway between two
    // of them and must give their geometric mean.
    struct Case { double position, hpf, lpf; };
    const Case cases[] {
        { 0.0,  31.5,                 7500.0 },
        { 0.1,  geoMean (31.5, 50.0), geoMean (7500.0, 8000.0) },
        { 0.2,  50.0,                 8000.0 },
        { 0.5,  geoMean (80.0, 150.0), geoMean (9000.0, 10000.0) },
        { 0.9,  geoMean (240.0, 315.0), geoMean (13000.0, 18000.0) },
        { 1.0,  315.0,                18000.0 },
        { -0.5, 31.5,                 7500.0 },   // clamped
        { 1.5,  315.0,                18000.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (trc::hpfHz (c.position), c.hpf, 1e-9 * c.hpf) << c.position;
        EXPECT_NEAR (trc::lpfHz (c.position), c.lpf, 1e-9 * c.lpf) << c.position;
    }

    EXPECT_NEAR (trc::hpfHz (0.5), 109.5, 0.05);
}

TEST (KnobMaps, BandFrequenciesFollowThePotAndCapacitor)
{
    const double caps[4] { 470e-9, 82e-9, 20e-9, 10e-9 };
    // Band frequencies at positions 0, 0.4 and 1 as the circuit gives them.
    const double expected[4][3] {
        { 32.2, 103.4, 372.1 }, { 184.4, 592.7, 2132.9 }, { 756.1, 2430.2, 8744.8 }, { 1512.2, 4860.4, 17489.6 }
    };
    // The expected table is rounded to one decimal, hence the tolerance of 0.06 below; the sweep
    // after it compares with the formula far more tightly.
    const double positions[3] { 0.0, 0.4, 1.0 };

    for (int band = 0; band < 4; ++band)
    {
        EXPECT_EQ (trc::bandCap (band), caps[band]);

        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR (trc::bandHz (band, positions[k]), expected[band][k], 0.06) << band << " " << k;

        // Steps of 0.125 are exact in binary, so the sweep does reach 1.0.
        for (double p = 0.0; p <= 1.0; p += 0.125)
        {
            // An RC corner scaled by the pot: 910 ohms and 470 nF give about 372.1 Hz, and the
            // ratio of 0.0865 at p = 0 brings that down to 32.2 Hz.
            const double f = potRatio (p) / (2.0 * juce::MathConstants<double>::pi * 910.0 * caps[band]);
            EXPECT_NEAR (trc::bandHz (band, p), f, 1e-9 * f);
        }
    }

    // Positions outside 0 to 1 act like the nearest end.
    EXPECT_EQ (trc::bandPotRatio (1.0), 1.0);
    EXPECT_EQ (trc::bandPotRatio (2.0), 1.0);
    EXPECT_EQ (trc::bandPotRatio (-1.0), trc::bandPotRatio (0.0));
}

TEST (KnobMaps, BandGainNetwork)
{
    // Legs of the 10k pot in parallel with 4k7; their conductances weight boost and cut.
    auto gainDb = [] (double g)
    {
        // At either end one leg is 0 ohms and its conductance would be a division by zero, so the
        // weights are set directly to 1 and 0.
        double boost = g >= 1.0 ? 1.0 : 0.0, cut = g <= 0.0 ? 1.0 : 0.0;
        if (g > 0.0 && g < 1.0)
        {
            const double pa = 1.0 / (1.0 / ((1.0 - g) * 10000.0) + 1.0 / 4700.0);
            const double pb = 1.0 / (1.0 / (g * 10000.0) + 1.0 / 4700.0);
            // At g = 0.75 the conductances are about 6.13e-4 and 3.46e-4, and with the fixed 1e-4
            // the weights come to 0.579 and 0.327. That gives 20 log10 (4.709 / 3.095), about 3.6
            // dB.
            const double total = 1.0 / pa + 1.0 / pb + 1e-4;
            boost = (1.0 / pa) / total;
            cut = (1.0 / pb) / total;
        }
        const double k = 141.0 / 22.0;
        return 20.0 * std::log10 ((1.0 + k * boost) / (1.0 + k * cut));
    };

    for (double g = 0.0; g <= 1.0; g += 0.0625)
    {
        EXPECT_NEAR (trc::bandGainDb (g), gainDb (g), 1e-9) << g;
        // Turning the knob equally far the other way swaps the two weights, so the gain keeps its
        // size and changes sign.
        EXPECT_NEAR (trc::bandGainDb (g), -trc::bandGainDb (1.0 - g), 1e-9) << g;
    }

    EXPECT_EQ (trc::bandGainDb (0.5), 0.0);
    EXPECT_NEAR (trc::bandGainDb (0.75), 3.6, 0.05);
    EXPECT_NEAR (trc::bandGainDb (1.0), 17.4, 0.05);
    EXPECT_NEAR (trc::bandGainDb (0.0), -17.4, 0.05);
    EXPECT_EQ (trc::bandGainDb (1.5), trc::bandGainDb (1.0));

    double boost, cut;
    // Equal weights at the centre are what make the gain there exactly 0 dB.
    trc::bandGainWeights (0.5, boost, cut);
    EXPECT_EQ (boost, cut);
}

TEST (KnobMaps, BandWidths)
{
    // Mid bands: Q from the Q pot; the ends show Q 0.56, 2.00 and 9.38.
    struct Case { double position, q; };
    for (const auto& c : { Case { 0.0, 0.56 }, Case { 0.5, 2.00 }, Case { 1.0, 9.38 } })
    {
        // The width is 1 / Q, so a higher Q gives a smaller number.
        EXPECT_NEAR (1.0 / trc::bandWidth (1, c.position, false), c.q, 0.005);
        // Both mid bands share one map, and the flag in the last argument makes no difference to
        // them.
        EXPECT_EQ (trc::bandWidth (1, c.position, true), trc::bandWidth (2, c.position, false));
    }

    // Outer bands: fixed networks, the Q pot has no say.
    auto outer = [] (double r)
    {
        // 4300 ohms gives a width of about 1.385 and 254.05 ohms about 0.482. The flag picks
        // between them: false takes the first, true the second.
        const double rp = 1.0 / (1.0 / r + 1.0 / 7600.0);
        return rp / (rp + 620.0) * (4300.0 / 7600.0) * 3.0;
    };
    EXPECT_NEAR (trc::bandWidth (0, 0.0, false), outer (4300.0), 1e-12);
    EXPECT_NEAR (trc::bandWidth (3, 1.0, true), outer (254.04814004376368), 1e-12);
    EXPECT_EQ (trc::bandWidth (0, 0.0, true), trc::bandWidth (3, 0.7, true));
}

//==============================================================================
TEST (Tolerances, OffIsNominal)
{
    // Switched off, the seed has no effect. The factors are exactly 1 and the fader offset, which
    // is added, is exactly 0.
    const auto t = trc::makeTolerances (false, 0.37);
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (t.capTol[b], 1.0);
        EXPECT_EQ (t.potTol[b], 1.0);
    }
    EXPECT_EQ (t.hpfTol, 1.0);
    EXPECT_EQ (t.lpfTol, 1.0);
    EXPECT_EQ (t.faderTol, 0.0);
}

TEST (Tolerances, DrawnFromTheSeed)
{
    // Seed 0 is the edge case: xorshift would stay at zero forever, so the lowest bit is forced on
    // and the state starts at 1.
    for (double seed : { 0.0, 0.25, 0.5, 0.99999988 })
    {
        // Our own xorshift, seeded and warmed up the same way.
        std::uint32_t x = (std::uint32_t) (long long) (seed * 4294967000.0) | 1u;
        auto next = [&x]
        {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            // Scales the 32-bit state to the range -1 to 1.
            return (double) x / 4294967295.0 * 2.0 - 1.0;
        };
        for (int i = 0; i < 8; ++i)
            next();

        // The order of the draws is part of the result: capacitor and pot for each band in turn (0
        // to 7), then high-pass, low-pass and fader. Drawing in another order would give the same
        // seed different tolerances.
        double v[11];
        for (auto& e : v)
            e = next();

        const auto t = trc::makeTolerances (true, seed);
        for (int b = 0; b < 4; ++b)
        {
            EXPECT_NEAR (t.capTol[b], 1.0 + 0.02 * v[2 * b], 1e-15);
            EXPECT_NEAR (t.potTol[b], 1.0 + 0.015 * v[2 * b + 1], 1e-15);
        }
        EXPECT_NEAR (t.hpfTol, 1.0 + 0.02 * v[8], 1e-15);
        EXPECT_NEAR (t.lpfTol, 1.0 + 0.02 * v[9], 1e-15);
        EXPECT_NEAR (t.faderTol, 0.1 * v[10], 1e-15);

        const auto again = trc::makeTolerances (true, seed);
        // Compares the bytes, so the same seed must repeat to the last bit.
        EXPECT_EQ (std::memcmp (&t, &again, sizeof (t)), 0);
    }

    const auto a = trc::makeTolerances (true, 0.3), b = trc::makeTolerances (true, 0.3001);
    // Seeds this close must still give different draws.
    EXPECT_NE (a.capTol[0], b.capTol[0]);
}

//==============================================================================
namespace
{
    // Leaves out many strip parameters on purpose, lpf and the gate range among them, so the
    // reader has to cope with ids it can't find.
    juce::AudioProcessorValueTreeState::ParameterLayout partialLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        auto addFloat = [&] (const char* id, float lo, float hi, float def)
        {
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                      juce::NormalisableRange<float> (lo, hi), def));
        };
        auto addBool = [&] (const char* id, bool def)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, def));
        };
        addFloat ("trim", -10.0f, 10.0f, -2.5f);
        addFloat ("c_thr", -10.0f, 20.0f, 3.0f);
        addFloat ("m1q", 0.0f, 1.0f, 0.8f);
        addFloat ("fader", -90.0f, 10.0f, -6.0f);
        addBool ("phase", true);
        addBool ("link", false);
        addBool ("h_shelf", true);
        addBool ("ch_tol", true);
        addFloat ("ch_seed", 0.0f, 1.0f, 0.25f);
        return layout;
    }
}

TEST (StripParameterReader, FillsPresentParametersAndKeepsDefaults)
{
    BareProcessor processor;
    juce::AudioProcessorValueTreeState state (processor, nullptr, "PARAMS", partialLayout());
    trc::StripParameters params (state);

    trc::StripSettings s;
    // No parameter sets this field, so fill must leave the caller's value alone.
    s.listenBand = 2;
    params.fill (s);

    EXPECT_EQ (s.trim, -2.5);
    EXPECT_EQ (s.compThreshold, 3.0);
    // Parameters are floats: 0.8f widened to double is not 0.8, so the expected value takes the
    // same route. -2.5 and 3.0 are exact either way.
    EXPECT_EQ (s.eq.q[0], (double) 0.8f);
    EXPECT_EQ (s.fader, -6.0);
    EXPECT_TRUE (s.phase);
    EXPECT_FALSE (s.link);
    EXPECT_TRUE (s.eq.shelf[1]);
    EXPECT_EQ (s.listenBand, 2);

    const trc::StripSettings defaults;
    EXPECT_EQ (s.lpf, defaults.lpf);
    EXPECT_EQ (s.gateRange, defaults.gateRange);
    EXPECT_EQ (s.eq.freq[3], defaults.eq.freq[3]);
    EXPECT_TRUE (s.eq.on);

    EXPECT_EQ (params.smoothedTarget (trc::smTrim), -2.5f);
    EXPECT_EQ (params.smoothedTarget (trc::smFader), -6.0f);

    // Smoothed values replace the plain ones of exactly the smoothed fields.
    float smoothed[trc::numSmoothedParams];
    // Each slot gets its own multiple of 0.125, exact in float, so the value found in a field
    // tells which index it came from: 1.625 can only be index 13.
    for (int i = 0; i < trc::numSmoothedParams; ++i)
        smoothed[i] = 0.125f * (float) i;
    params.fill (s, smoothed);
    EXPECT_EQ (s.trim, 0.0);
    // lpf has no parameter in this layout but still takes its smoothed value.
    EXPECT_EQ (s.lpf, 0.25);
    EXPECT_EQ (s.compMakeup, 0.375);
    EXPECT_EQ (s.eq.freq[0], 0.5);
    EXPECT_EQ (s.eq.gain[3], 13 * 0.125);
    EXPECT_EQ (s.eq.q[1], 11 * 0.125);
    EXPECT_EQ (s.fader, 14 * 0.125);
    // The threshold is not a smoothed field, so it keeps its parameter value.
    EXPECT_EQ (s.compThreshold, 3.0);

    // A switch counts as on above one half of its plain value.
    state.getParameter ("phase")->setValueNotifyingHost (0.0f);
    params.fill (s);
    EXPECT_FALSE (s.phase);

    // Reads ch_tol and ch_seed from the state, here on and 0.25.
    const auto t = params.tolerances();
    const auto expected = trc::makeTolerances (true, (double) 0.25f);
    EXPECT_EQ (t.capTol[2], expected.capTol[2]);
    EXPECT_EQ (t.faderTol, expected.faderTol);

    trc::applyTolerances (s, t);
    EXPECT_EQ (s.eq.potTol[1], expected.potTol[1]);
    EXPECT_EQ (s.hpfTol, expected.hpfTol);
    EXPECT_EQ (s.lpfTol, expected.lpfTol);
}

TEST (StripParameterReader, SeesEveryChangeAndOnlyChanges)
{
    BareProcessor processor;
    juce::AudioProcessorValueTreeState state (processor, nullptr, "PARAMS", partialLayout());
    trc::StripParameters params (state);
    trc::StripParameters::Snapshot snapshot;

    // The first call records the current values as well as reporting a change, which is why the
    // same call straight after returns false.
    EXPECT_TRUE (params.changedSince (snapshot)) << "an empty snapshot";
    EXPECT_FALSE (params.changedSince (snapshot));

    auto setPlain = [&state] (const char* id, float plain)
    {
        auto* p = state.getParameter (id);
        // The host interface takes normalised values, so the plain one is converted through the
        // parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    };

    for (const char* id : { "trim", "c_thr", "m1q", "fader", "ch_seed" })
    {
        // 0.5 lies within all five ranges and is none of their defaults, so the first set is a
        // real change each time.
        setPlain (id, 0.5f);
        EXPECT_TRUE (params.changedSince (snapshot)) << id;
        EXPECT_FALSE (params.changedSince (snapshot)) << id;

        setPlain (id, 0.5f);   // the value it holds
        EXPECT_FALSE (params.changedSince (snapshot)) << id;
    }

    // A host setting a value on its own thread, as automation does.
    std::thread host ([&] { setPlain ("phase", 0.0f); });
    // Joining first makes sure the host thread's write is done and visible before the check.
    host.join();
    EXPECT_TRUE (params.changedSince (snapshot));

    // A state restored as a whole reaches the reader too.
    auto saved = state.copyState();
    setPlain ("trim", 7.0f);
    // Takes up the change to 7.0 and drops the result; otherwise the next check would be true even
    // if the restore had done nothing.
    params.changedSince (snapshot);
    state.replaceState (saved);
    EXPECT_TRUE (params.changedSince (snapshot));
    // The saved state holds the 0.5 set in the loop above, not the layout's default of -2.5.
    EXPECT_EQ (params.smoothedTarget (trc::smTrim), 0.5f);
}
