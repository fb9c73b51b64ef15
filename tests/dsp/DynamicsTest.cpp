#include <gtest/gtest.h>
#include "dsp/Dynamics.h"
#include "dsp/GainComputers.h"
#include <tuple>
#include <vector>

namespace
{
    double coef (double t, double fs) { return 1.0 - std::exp (-1.0 / (t * fs)); }

    // 1 - 1/ratio, the fraction of the overshoot a ratio removes.
    double removed (double ratio) { return 1.0 - 1.0 / ratio; }

    // Static curve: overshoot above threshold, 2 dB knee around it.
    double staticTarget (double over, double slope)
    {
        if (over <= -1.0) return 0.0;
        if (over >= 1.0) return slope * over;
        return slope * (over + 1.0) * (over + 1.0) / 4.0;
    }

    // Detector sample whose level is `over` dB above the compressor threshold.
    double sampleAt (double over, double thresholdDbu, bool pull)
    {
        return std::pow (10.0, (over + thresholdDbu - 16.0 - (pull ? 20.0 : 0.0)) / 20.0);
    }

    trc::Dynamics prepared (const trc::StripSettings& s, double fs = 96000.0)
    {
        trc::Dynamics d;
        d.setSampleRate (fs);
        d.setup (s);
        return d;
    }
}

TEST (Ratio, SlopeInterpolatesInRemovedFraction)
{
    struct Case { double position, slope; };
    const Case cases[] {
        { 0.0, 0.0 }, { 4.0, 0.6 }, { 3.5, 0.55 }, { 7.0, removed (6.0) },
        { 9.5, 0.5 * (removed (20.0) + removed (1e9)) },
        { 10.0, 1.0 - 1e-9 }, { -2.0, 0.0 }, { 12.0, 1.0 - 1e-9 },
        { 0.5, 0.5 * removed (1.25) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (trc::ratioSlope (c.position), c.slope, 1e-12) << c.position;
}

TEST (Release, KnobTimes)
{
    struct Case { double position, seconds; };
    for (const auto& c : { Case { 0.0, 0.03 }, Case { 9.9, 3.0 }, Case { 4.95, 0.3 }, Case { 4.0, 0.03 * std::pow (100.0, 4.0 / 9.9) },
                           Case { -1.0, 0.03 }, Case { 12.0, 3.0 } })
        EXPECT_NEAR (trc::releaseSeconds (c.position), c.seconds, 1e-12) << c.position;

    EXPECT_NEAR (trc::releaseSeconds (4.0), 0.193, 0.0005);
}

TEST (Compressor, StaticTargetsAndKnee)
{
    struct Case { double threshold, ratio; bool pull; double over; };
    const Case cases[] {
        { 10.0, 4.0, false, 6.0 },     // 0 dBFS at 10 dBu: 3.6 dB
        { 10.0, 4.0, true, 26.0 },     // pulled: 15.6 dB
        { 10.0, 4.0, false, -1.0 },    // knee start: nothing
        { 10.0, 4.0, false, 1.0 },     // knee end: the full slope
        { 10.0, 4.0, false, 0.0 },     // mid knee: a quarter
        { -5.0, 7.0, false, 0.5 },
        { 20.0, 10.0, false, 12.0 },   // limiter
        { 0.0, 2.0, true, -8.0 },
    };

    for (const auto& c : cases)
    {
        trc::StripSettings s;
        s.compThreshold = c.threshold;
        s.compRatio = c.ratio;
        s.compPull = c.pull;
        auto d = prepared (s);

        const double x = sampleAt (c.over, c.threshold, c.pull);
        double r = 0.0;
        for (int n = 0; n < 96000 * 2; ++n)   // long enough for the slow path to settle
            r = d.compress (n % 2 ? x : -x);

        const double want = staticTarget (c.over, trc::ratioSlope (c.ratio));
        EXPECT_NEAR (r, want, 1e-6) << c.threshold << " " << c.ratio << " " << c.over;
    }

    EXPECT_NEAR (staticTarget (6.0, trc::ratioSlope (4.0)), 3.6, 1e-12);
    EXPECT_NEAR (staticTarget (26.0, trc::ratioSlope (4.0)), 15.6, 1e-12);
}

TEST (Compressor, AttackDependsOnTheJump)
{
    const double fs = 96000.0;
    // Attack times from 7 ms down to the end of the range, in nine geometric steps.
    auto attackCoef = [fs] (double x, double end)
    {
        const int i = std::min ((int) x, 7);
        auto t = [end] (int k) { return std::exp ((1.0 - k / 8.0) * std::log (0.007) + (k / 8.0) * std::log (end)); };
        return coef (t (i), fs) + (x - i) * (coef (t (i + 1), fs) - coef (t (i), fs));
    };

    struct Case { double over; bool fast; double position; };   // position on the 0..8 attack scale
    for (const auto& c : { Case { 5.0, false, 0.0 },            // a 3 dB jump: 7 ms
                           Case { 30.0, false, 8.0 },           // 18 dB: the end, 1 ms
                           Case { 30.0, true, 8.0 },            // 0.1 ms when fast
                           Case { 12.5, false, (7.5 - 3.0) / 9.0 * 8.0 } })
    {
        trc::StripSettings s;
        s.compThreshold = 0.0;
        s.compRatio = 4.0;
        s.compFast = c.fast;
        auto d = prepared (s, fs);
        const double target = 0.6 * c.over;
        d.compress (sampleAt (c.over, 0.0, false));
        EXPECT_NEAR (d.g1, target * attackCoef (c.position, c.fast ? 1e-4 : 1e-3), 1e-9) << c.over;
        EXPECT_NEAR (d.g2, target * coef (0.03, fs), 1e-12);
        EXPECT_EQ (d.g3, 0.0);
    }
}

TEST (Compressor, ReleasePaths)
{
    const double fs = 96000.0;
    struct Case { double position; bool autoRelease; double release; };
    for (const auto& c : { Case { 4.0, false, 0.03 * std::pow (100.0, 4.0 / 9.9) },
                           Case { 0.0, false, 0.03 },
                           Case { 9.9, true, 0.2 }, Case { 10.0, true, 0.2 } })
    {
        trc::StripSettings s;
        s.compRelease = c.position;
        auto d = prepared (s, fs);
        EXPECT_EQ (d.autoReleaseOn, c.autoRelease);
        EXPECT_NEAR (d.fastRelease, coef (std::min (c.release, 0.04), fs), 1e-15);
        EXPECT_NEAR (d.slowRelease, coef (c.release, fs), 1e-15);

        // From a held 6 dB reduction into silence, one step down each path.
        d.g1 = d.g2 = d.g3 = 6.0;
        d.compress (0.0);
        EXPECT_NEAR (d.g1, 6.0 - 6.0 * coef (std::min (c.release, 0.04), fs), 1e-12);
        EXPECT_NEAR (d.g2, 6.0 - 6.0 * coef (c.release, fs), 1e-12);
        EXPECT_NEAR (d.g3, c.autoRelease ? 6.0 - 6.0 * coef (1.8, fs) : 0.0, 1e-12);
    }
}

TEST (Compressor, SetupFollowsEveryInput)
{
    // Cached coefficients must follow a change of any of their inputs.
    trc::StripSettings s;
    trc::Dynamics d;
    d.setSampleRate (96000.0);
    d.setup (s);
    const double slow = d.slowRelease, gateRel = d.gateRelease, att = d.attack[8], gateAtt = d.gateAttack;

    s.compRelease = 5.0;  d.setup (s);  EXPECT_NE (d.slowRelease, slow);
    s.gateRelease = 1.0;  d.setup (s);  EXPECT_NE (d.gateRelease, gateRel);
    s.compFast = true;    d.setup (s);  EXPECT_NE (d.attack[8], att);
    s.gateFast = true;    d.setup (s);  EXPECT_NE (d.gateAttack, gateAtt);

    // The gate's thresholds as detector peaks follow the threshold, its pull and the hysteresis.
    const auto peakAt = [] (double level) { return std::pow (10.0, (level - 18.0 + 3.01) / 20.0); };
    for (const auto& [threshold, pull, hysteresis] : { std::tuple { -20.0, false, 3.0 }, std::tuple { -26.0, false, 3.0 },
                                                       std::tuple { -26.0, true, 3.0 }, std::tuple { -26.0, true, 9.0 } })
    {
        s.gateThreshold = threshold;
        s.gatePull = pull;
        s.gateHysteresis = hysteresis;
        d.setup (s);
        const auto level = threshold - (pull ? 30.0 : 0.0);
        EXPECT_DOUBLE_EQ (d.gateOpenPeak, peakAt (level));
        EXPECT_DOUBLE_EQ (d.gateClosePeak, peakAt (level - hysteresis));
    }

    const double before = d.gateDecay;
    d.setSampleRate (192000.0);
    d.setup (s);
    EXPECT_NEAR (d.gateDecay, coef (0.032, 192000.0), 1e-15);
    EXPECT_NE (d.gateDecay, before);
    EXPECT_NEAR (d.gateAttack, coef (1e-4, 192000.0), 1e-15);
    EXPECT_NEAR (d.gateRelease, coef (0.03 * std::pow (100.0, 1.0 / 9.9), 192000.0), 1e-15);
}

//==============================================================================
namespace
{
    // The detector peak that reads as `level` dBu.
    double peakDbFor (double level) { return level - 18.0 + 3.01; }
}

TEST (Gate, ThresholdPullAndHysteresis)
{
    struct Step { double level; bool open; };
    struct Case { double threshold; bool pull; double hysteresis; std::vector<Step> steps; };
    const Case cases[] {
        // Pulled by 30 dB: opens at -40, closes below -44.
        { -10.0, true, 4.0, { { -41.0, true }, { -44.5, false }, { -40.1, false }, { -39.9, true },
                              { -43.9, true }, { -44.1, false } } },
        { 5.0, false, 0.0, { { 4.9, false }, { 5.1, true }, { 4.9, false } } },
        { -25.0, false, 20.0, { { -44.0, true }, { -46.0, false }, { -26.0, false }, { -24.0, true } } },
    };

    for (const auto& c : cases)
    {
        trc::StripSettings s;
        s.gateThreshold = c.threshold;
        s.gatePull = c.pull;
        s.gateHysteresis = c.hysteresis;
        auto d = prepared (s);
        EXPECT_TRUE (d.gateOpen);   // starts open

        for (const auto& step : c.steps)
        {
            d.gateFromPeakDb (peakDbFor (step.level));
            EXPECT_EQ (d.gateOpen, step.open) << c.threshold << " at " << step.level;
        }
    }
}

TEST (Gate, TargetsOfEachMode)
{
    struct Case { bool expand, invert; double below; double gain; };   // level = threshold - below
    const double range = 30.0;
    const Case cases[] {
        { false, false, 10.0, -range },   // gate, closed below
        { false, false, -5.0, 0.0 },
        { false, true, -5.0, -range },    // inverted: closed above
        { false, true, 10.0, 0.0 },
        { true, false, 12.0, -12.0 },     // expander 1:2
        { true, false, 45.0, -range },
        { true, false, -3.0, 0.0 },
        { true, true, -7.0, -7.0 },       // ducker
        { true, true, -40.0, -range },
        { true, true, 2.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        trc::StripSettings s;
        s.gateThreshold = -10.0;
        s.gateRange = range;
        s.gateExpand = c.expand;
        s.gateInvert = c.invert;
        auto d = prepared (s);

        double g = 0.0;
        for (int n = 0; n < 96000 * 20; ++n)   // release is 3 s at most
            g = d.gateFromPeakDb (peakDbFor (-10.0 - c.below));
        EXPECT_NEAR (g, c.gain, 1e-6) << c.expand << c.invert << " " << c.below;
    }
}

TEST (Gate, OpensWithAttackAndClosesWithRelease)
{
    const double fs = 96000.0;
    trc::StripSettings s;
    s.gateRelease = 3.0;
    s.gateRange = 20.0;
    auto d = prepared (s, fs);

    // Silence: the gate closes on the first sample and glides with the release time.
    const double g = d.gate (0.0);
    EXPECT_FALSE (d.gateOpen);
    EXPECT_NEAR (g, -20.0 * coef (0.03 * std::pow (100.0, 3.0 / 9.9), fs), 1e-12);

    // A loud sample opens it with the 1 ms attack.
    const double g2 = d.gate (1.0);
    EXPECT_TRUE (d.gateOpen);
    EXPECT_NEAR (g2, g - g * coef (1e-3, fs), 1e-12);

    // The peak detector holds the peak and decays with 32 ms.
    EXPECT_EQ (d.peak, 1.0);
    d.gate (0.25);
    EXPECT_NEAR (d.peak, 1.0 - coef (0.032, fs), 1e-15);

    // A new rate clears the detectors and opens the gate again.
    d.g1 = 3.0;
    d.setSampleRate (fs);
    EXPECT_TRUE (d.gateOpen);
    EXPECT_EQ (d.gateGain, 0.0);
    EXPECT_EQ (d.peak, 0.0);
    EXPECT_EQ (d.g1, 0.0);
}

TEST (Gate, SplitStepEqualsWholeStep)
{
    // Running the peak detector ahead (as a block) must give what the whole step gives.
    trc::StripSettings s;
    s.gateThreshold = -20.0;
    auto a = prepared (s), b = prepared (s);
    juce::Random r (11);
    for (int n = 0; n < 4096; ++n)
    {
        const double x = (r.nextDouble() - 0.5) * (n % 1024 < 512 ? 1.0 : 0.001);
        ASSERT_EQ (a.gate (x), b.gateFromPeakDb (trc::Dynamics::levelDb (b.gatePeak (x))));
    }
}

TEST (Compressor, AttackEndsTakeTheInterpolatedCoefficients)
{
    // The attack lookup as a plain interpolation over the whole range, the jump above 3 dB
    // divided by 9 and then scaled to the 8 steps: the steps that skip it at the two ends, and
    // the one product the step takes in between, must land on the same states for jumps around
    // 3 and 12 dB. Rounding may differ by an ulp of the position; 1e-12 dB of reduction (a gain
    // error of 1e-13) lies far below a single-precision sample's resolution (6e-8).
    trc::StripSettings s;
    s.compThreshold = 0.0;
    auto reference = prepared (s);
    reference.slope = 1.0;   // the target is the overshoot itself, exactly

    auto interpolated = [&reference] (double target, double g1)
    {
        double x = (target - g1 - 3.0) / 9.0;
        x = x < 0.0 ? 0.0 : std::min (x, 1.0) * 8.0;
        const int i = std::min ((int) x, 7);
        const double k = reference.attack[i] + (x - i) * (reference.attack[i + 1] - reference.attack[i]);
        return g1 + (target - g1) * k;
    };

    // The ends, and jumps across the whole range: about one in a hundred of these rounds the
    // position differently.
    std::vector<double> jumps { 0.5, 2.999999999, 3.0, 3.000000001, 7.25, 11.99999999, 12.0, 12.000000001, 40.0 };
    for (int step = 0; step <= 2000; ++step)
        jumps.push_back (step * 0.0075);

    for (double above : jumps)
        for (double g1 : { 1.0, 1.75, 5.0 })
        {
            auto d = reference;
            d.g1 = g1;
            d.g2 = d.g3 = 1e9;   // out of the way of the result
            const double inDb = g1 + above - 16.0;
            const double target = inDb + 18.0 - 2.0;   // the overshoot as the step takes it
            d.compressDb (inDb);
            EXPECT_NEAR (d.g1, interpolated (target, g1), 1e-12) << above << " dB above " << g1;
        }
}

TEST (Gate, PeaksComparedDirectlyDecideAsTheirLevels)
{
    // Peaks straddling both thresholds by a few parts in 1e12 up to many dB: the gate step on
    // the linear peak keeps the same open state and gain as the step on the level in dB.
    struct Case { double threshold; bool pull, invert; double hysteresis; };
    for (const auto& c : { Case { -10.0, false, false, 4.0 }, Case { -10.0, true, false, 4.0 },
                           Case { 15.0, false, true, 0.0 }, Case { -25.0, true, false, 20.0 } })
    {
        trc::StripSettings s;
        s.gateThreshold = c.threshold;
        s.gatePull = c.pull;
        s.gateInvert = c.invert;
        s.gateHysteresis = c.hysteresis;
        auto linear = prepared (s), inDb = prepared (s);

        std::vector<double> peaks { 0.0, 1e-13, 1.0, std::nan ("") };
        for (double edge : { linear.gateOpenPeak, linear.gateClosePeak })
            for (double offset : { -1e-6, -1e-9, -1e-12, -1e-15, 0.0, 1e-15, 1e-12, 1e-9, 1e-6, 0.5, -0.5 })
                for (double peak : { edge * (1.0 + offset), std::nextafter (edge, 0.0), std::nextafter (edge, 2.0) })
                    peaks.push_back (peak);

        // Twice through, so that each threshold is met both from the open and the closed side.
        for (int pass = 0; pass < 2; ++pass)
            for (double peak : peaks)
            {
                double level = peak;
                trc::bulk::levelDb (&level, 1);
                const double gain = linear.gateFromPeak (peak);
                ASSERT_EQ (gain, inDb.gateFromPeakDb (level)) << c.threshold << " at " << peak;
                ASSERT_EQ (linear.gateOpen, inDb.gateOpen) << c.threshold << " at " << peak;
            }
    }
}

TEST (GainComputers, BothLanesGiveTheScalarStepsToTheBit)
{
    // The block-wise, two-lane gain computers against the scalar steps of each channel and the
    // link, gain sum and extremes written out plainly, for every combination of sections they
    // are built for: levels that swing across the knee and jump far above the fast state, gate
    // peaks on and around both thresholds, not-a-number, an auto state left from before.
    struct Case { const char* name; bool comp, gate, expander, stereo, linked, fast, autoRelease, invert, pull; };
    const Case cases[] {
        { "compressor and gate, linked", true, true, false, true, true, false, false, false, false },
        { "compressor alone, fast, auto release", true, false, false, true, false, true, true, false, true },
        { "compressor and expander, linked, auto release", true, true, true, true, true, false, true, false, false },
        { "ducker alone", false, true, true, true, false, false, false, true, true },
        { "inverted gate alone, linked", false, true, false, true, true, false, false, true, false },
        { "mono compressor and gate", true, true, false, false, false, false, true, false, false },
        { "mono expander alone", false, true, true, false, false, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        trc::StripSettings s;
        s.compOn = c.comp;
        s.gateOn = c.gate;
        s.gateExpand = c.expander;
        s.gateInvert = c.invert;
        s.compFast = s.gateFast = c.fast;
        s.compPull = s.gatePull = c.pull;
        s.compRelease = c.autoRelease ? 10.0 : 2.5;
        s.compThreshold = -12.0;
        s.gateThreshold = -20.0;
        trc::Dynamics start[2] { prepared (s, 192000.0), prepared (s, 192000.0) };
        for (auto& d : start)
        {
            d.g1 = 1.0;
            d.g2 = 0.5;
            d.g3 = 2.0;   // as auto release leaves it when it is switched off
        }
        trc::Dynamics pairL = start[0], pairR = start[1];
        trc::Dynamics scalar[2] { start[0], start[1] };
        const int channels = c.stereo ? 2 : 1;
        const double makeup = 1.5;

        const int n = 3000;
        std::vector<double> compRow (2 * (size_t) n), gateRow (2 * (size_t) n), gainRow (2 * (size_t) n);
        auto* comp = reinterpret_cast<trc::pair::V2*> (compRow.data());
        auto* gate = reinterpret_cast<trc::pair::V2*> (gateRow.data());
        auto* gain = reinterpret_cast<trc::pair::V2*> (gainRow.data());
        double peak[2] { 0.0, 0.0 };
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                const double swing = std::sin (i * (0.05 + 0.013 * ch)) * (i % 700 < 350 ? 0.9 : 0.004);
                const double x = i == 1234 ? std::nan ("") : (i % 97 == 0 && i % 700 < 350 ? 3.0 : swing);
                const double edge = (i / 40) % 2 == 0 ? start[ch].gateOpenPeak : start[ch].gateClosePeak;
                const double g = (i % 13 == 0) ? edge * (1.0 + 1e-12 * ((i % 3) - 1.0)) : std::abs (x);
                peak[ch] = g > peak[ch] || ! (peak[ch] == peak[ch]) ? g : peak[ch] * 0.97;
                double level = x, peakDb = peak[ch];
                trc::bulk::levelDb (&level, 1);
                trc::bulk::levelDb (&peakDb, 1);
                comp[i][ch] = level;
                gate[i][ch] = c.expander ? peakDb : peak[ch];
            }

        trc::pair::V2 most { 0.0, 0.0 }, least { 0.0, 0.0 };
        trc::runGainComputers (c.comp, c.gate, c.expander, pairL, c.stereo ? &pairR : nullptr, comp, gate,
                               c.linked, makeup, gain, most, least, n);

        double expectedMost[2] {}, expectedLeast[2] {};
        for (int i = 0; i < n; ++i)
        {
            double r[2] {}, g[2] {};
            for (int ch = 0; ch < channels; ++ch)
            {
                if (c.comp)
                    r[ch] = scalar[ch].compressDb (comp[i][ch]);
                if (c.gate)
                    g[ch] = c.expander ? scalar[ch].gateFromPeakDb (gate[i][ch]) : scalar[ch].gateFromPeak (gate[i][ch]);
            }

            if (c.linked)
            {
                r[0] = r[1] = std::max (r[0], r[1]);
                g[0] = g[1] = std::max (g[0], g[1]);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (gain[i][ch], g[ch] - r[ch] + makeup) << c.name << ", sample " << i << ", channel " << ch;
                expectedMost[ch] = std::max (expectedMost[ch], r[ch]);
                expectedLeast[ch] = std::min (expectedLeast[ch], g[ch]);
            }
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (most[ch], expectedMost[ch]) << c.name;
            EXPECT_EQ (least[ch], expectedLeast[ch]) << c.name;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& d = ch == 0 ? pairL : pairR;
            EXPECT_EQ (d.g1, scalar[ch].g1) << c.name;
            EXPECT_EQ (d.g2, scalar[ch].g2) << c.name;
            EXPECT_EQ (d.g3, scalar[ch].g3) << c.name;
            EXPECT_EQ (d.gateGain, scalar[ch].gateGain) << c.name;
            EXPECT_EQ (d.gateOpen, scalar[ch].gateOpen) << c.name;
            EXPECT_EQ (d.peak, start[ch].peak) << c.name << ": the detector runs before";
        }
    }
}
