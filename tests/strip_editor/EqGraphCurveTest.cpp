// The analyser's display curves: bins to pixel columns, the slope correction and the smoothing.
#include <gtest/gtest.h>
#include <cmath>
#include "GraphFixture.h"
#include "strip_editor/SpectrumAnalyzer.h"

using namespace graphtest;

namespace
{
    constexpr double rate = 48000.0, binHz = 11.71875;

    double tilt (int column) { return 4.5 * std::log2 (freqAt (plotX + column) / 1000.0); }

    /** Both spectra flat at a level in dB, both sides fresh. */
    void flat (trc::SpectrumAnalyzer& a, double db)
    {
        std::fill (a.inSpectrum.begin(), a.inSpectrum.end(), (float) std::pow (10.0, db / 10.0));
        std::fill (a.outSpectrum.begin(), a.outSpectrum.end(), (float) std::pow (10.0, db / 10.0));
        a.inFresh = a.outFresh = true;
    }

    class Curves : public Graph
    {
    protected:
        trc::SpectrumAnalyzer analyser;
    };
}

TEST_F (Curves, OnePointPerColumnResetOnResize)
{
    EXPECT_EQ (graph.inCurve.size(), (size_t) plotW + 1);
    EXPECT_EQ (graph.outCurve.size(), (size_t) plotW + 1);

    flat (analyser, -40.0);
    graph.pushSpectrum (analyser, rate);
    graph.setSize (500, 200);
    ASSERT_EQ (graph.outCurve.size(), 481u);
    for (const float v : graph.outCurve)
        ASSERT_EQ (v, -200.0f);
}

TEST_F (Curves, FlatSpectrumRisesByFourAndAHalfDbPerOctaveAroundOneKilohertz)
{
    flat (analyser, -40.0);
    for (int i = 0; i < 80; ++i)
        graph.pushSpectrum (analyser, rate);

    // Columns one octave apart differ by 4.5 dB; 1 kHz sits between columns 478 and 479.
    for (const int column : { 0, 100, 394, 478, 479, 563, 700, 844 })
    {
        EXPECT_NEAR (graph.outCurve[(size_t) column], -40.0 + tilt (column), 1e-3) << column;
        EXPECT_NEAR (graph.inCurve[(size_t) column], -40.0 + tilt (column), 1e-3) << column;
    }

    EXPECT_NEAR (tilt (478), 0.0, 0.03);
    EXPECT_NEAR (graph.outCurve[563] - graph.outCurve[478], 4.5 * (85.0 / (plotW / std::log2 (1000.0))), 1e-3);
}

TEST_F (Curves, RisingMovesFiftyFivePercentFallingAndDecayTwelve)
{
    const int c = 300;
    struct Step { double level; bool fresh; };
    const Step steps[] { { -40, true }, { -40, true }, { -70, true }, { -70, true }, { 0, false }, { 0, false }, { -20, true } };

    double expected = -200.0;
    for (const auto& s : steps)
    {
        flat (analyser, s.level);
        analyser.inFresh = analyser.outFresh = s.fresh;
        graph.pushSpectrum (analyser, rate);

        const double target = s.fresh ? s.level + tilt (c) : -200.0;
        expected += (target - expected) * (target > expected ? 0.55 : 0.12);
        EXPECT_NEAR (graph.outCurve[(size_t) c], expected, 2e-3) << s.level << (s.fresh ? " fresh" : " decaying");
    }
}

TEST_F (Curves, LowColumnsInterpolateBinsHighColumnsAverageThem)
{
    // Bin k holds (k + 1) micro-units: interpolation and mean are easy to compute by hand.
    for (size_t k = 0; k < analyser.inSpectrum.size(); ++k)
        analyser.inSpectrum[k] = analyser.outSpectrum[k] = (float) (k + 1) * 1e-6f;
    analyser.inFresh = analyser.outFresh = true;
    for (int i = 0; i < 80; ++i)
        graph.pushSpectrum (analyser, rate);

    auto level = [] (double v, int column) { return 10.0 * std::log10 (v) + tilt (column); };

    // Column 0 is 20 Hz, 1.7067 bins: between bins 1 and 2.
    EXPECT_NEAR (graph.outCurve[0], level (20.0 / binHz + 1.0, 0) - 60.0, 1e-3);

    // Column 844 is 20 kHz and spans bins ceil(19918.6 / binHz) ... trunc(20081.6 / binHz).
    const double lo = std::ceil (freqAt (plotX + 843.5) / binHz), hi = std::floor (freqAt (plotX + 844.5) / binHz);
    ASSERT_GT (hi - lo, 2.0) << "several bins";
    EXPECT_NEAR (graph.outCurve[844], level ((lo + hi) / 2.0 + 1.0, 844) - 60.0, 1e-3);

    // The column just below 1 kHz is 0.7 bins wide: still interpolated.
    const int c = 478;
    EXPECT_NEAR (graph.outCurve[(size_t) c], level (freqAt (plotX + c) / binHz + 1.0, c) - 60.0, 1e-3);
}

TEST_F (Curves, NotPreparedOrWithoutPlotNothingMoves)
{
    flat (analyser, -20.0);

    for (const double r : { 0.0, -48000.0, std::nan ("") })
    {
        graph.pushSpectrum (analyser, r);
        for (const float v : graph.outCurve)
            ASSERT_EQ (v, -200.0f) << r;
    }

    // Plots without width or height: the curves keep their single or many points at -200.
    for (const auto size : { juce::Point<int> (20, 250), juce::Point<int> (0, 0), juce::Point<int> (864, 16),
                             juce::Point<int> (12, 3) })
    {
        graph.setSize (size.x, size.y);
        graph.pushSpectrum (analyser, rate);
        ASSERT_FALSE (graph.outCurve.empty());
        for (const float v : graph.outCurve)
            ASSERT_EQ (v, -200.0f) << size.toString();
    }
}
