// What the graph repaints on an analyser frame, and that what it repaints shows what a whole
// paint shows.
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include "GraphFixture.h"
#include "common/Pixels.h"
#include "strip_editor/SpectrumAnalyzer.h"

using namespace graphtest;

namespace
{
    constexpr double rate = 48000.0, binHz = 11.71875;

    /** Both spectra at a level in dB, raised by peak dB within 20 Hz of a frequency; both
        sides fresh. */
    void spectrum (trc::SpectrumAnalyzer& a, double db, double hz = 0.0, double peak = 0.0)
    {
        for (size_t k = 0; k < a.outSpectrum.size(); ++k)
        {
            const double level = std::abs ((double) k * binHz - hz) < 20.0 ? db + peak : db;
            a.inSpectrum[k] = a.outSpectrum[k] = (float) std::pow (10.0, level / 10.0);
        }

        a.inFresh = a.outFresh = true;
    }

    class Repaint : public Graph
    {
    protected:
        /** Long enough for the curves to come to rest: the falling ones take longest. */
        void settle()
        {
            for (int frame = 0; frame < 150; ++frame)
                graph.pushSpectrum (analyser, rate);
        }

        trc::SpectrumAnalyzer analyser;
    };
}

TEST_F (Repaint, OnlyWhereADrawnCurveMoved)
{
    // The first frame lifts the curves over the plot's floor at the top end only, the
    // second all across.
    spectrum (analyser, -30.0);
    EXPECT_GT (graph.pushSpectrum (analyser, rate).getX(), (int) xOf (10000.0));
    EXPECT_GT (graph.pushSpectrum (analyser, rate).getWidth(), (int) plotW);
    settle();
    EXPECT_TRUE (graph.pushSpectrum (analyser, rate).isEmpty()) << "a steady spectrum comes to rest";

    // A partial near 1 kHz moves the columns around it, and nowhere else.
    spectrum (analyser, -30.0, 1000.0, 15.0);
    const auto partial = graph.pushSpectrum (analyser, rate);
    EXPECT_LE (partial.getX(), (int) xOf (1000.0));
    EXPECT_GE (partial.getRight(), (int) xOf (1000.0));
    EXPECT_GT (partial.getX(), (int) xOf (700.0));
    EXPECT_LT (partial.getRight(), (int) xOf (1400.0));
    EXPECT_GT (partial.getY(), (int) plotY) << "and only as high as the curves reach";
    settle();

    // Mode 1 draws no input curve: the input moving alone repaints nothing, until mode 0
    // shows it again.
    graph.analyserMode = 1;
    for (auto& v : analyser.inSpectrum)
        v *= 100.0f;
    analyser.inFresh = analyser.outFresh = true;
    EXPECT_TRUE (graph.pushSpectrum (analyser, rate).isEmpty());
    graph.analyserMode = 0;
    EXPECT_FALSE (graph.pushSpectrum (analyser, rate).isEmpty());

    // Nothing drawn, nothing repainted.
    graph.analyserMode = 2;
    spectrum (analyser, -10.0);
    EXPECT_TRUE (graph.pushSpectrum (analyser, rate).isEmpty());
}

TEST_F (Repaint, ACurveFallingSilentIsRepaintedUntilItLiesOnTheFloor)
{
    spectrum (analyser, -30.0);
    settle();

    // The taps deliver nothing: the curves decay. The last frames that still move them
    // (below -100 dB but above the plot's floor at -96 dB) must reach the screen too.
    analyser.inFresh = analyser.outFresh = false;
    int frames = 0;

    while (! graph.pushSpectrum (analyser, rate).isEmpty() && frames < 100)
        ++frames;

    EXPECT_LT (frames, 100);
    for (size_t i = 0; i < graph.outCurve.size(); ++i)
    {
        ASSERT_LE (graph.outCurve[i], -96.0f) << i;
        ASSERT_LE (graph.inCurve[i], -96.0f) << i;
    }
}

TEST_F (Repaint, WhatIsRepaintedShowsWhatAWholePaintShows)
{
    // Band regions and curves, a warning, nodes, a listen button, a tooltip or the hint and
    // both analyser curves, all of them drawn over the areas the frames repaint.
    std::atomic<int> listen { -1 };
    graph.soloBand = &listen;
    tree.set ("eq_on", 1.0f);
    tree.set ("m2g", (float) gainPosition (9.0));
    tree.set ("lg", (float) gainPosition (6.0));
    tree.set ("hpf_on", 1.0f);
    // Each case settles on a partial, paints the whole graph, then moves the partial a
    // little: the frames repaint only around it.
    struct Case { int hover; double hz; };
    const Case cases[] { { 1, 1000.0 }, { 1, 120.0 }, { 1, 9000.0 }, { 1, 50.0 }, { -1, 5000.0 }, { -1, 9000.0 },
                         { -1, 15000.0 }, { -1, 300.0 } };

    for (const auto& c : cases)
    {
        const double hz = c.hz;
        SCOPED_TRACE (c.hover);
        graph.hoverNode = c.hover;
        spectrum (analyser, -50.0, hz, 40.0);
        settle();
        auto screen = pixels::paintComponent (graph, kqs::bg);
        spectrum (analyser, -50.0, hz * 1.06, 40.0);

        for (int frame = 0; frame < 3; ++frame)
        {
            const auto area = graph.pushSpectrum (analyser, rate);
            ASSERT_FALSE (area.isEmpty()) << hz;
            EXPECT_LT (area.getWidth(), 200) << hz;
            juce::Graphics g (screen);
            g.reduceClipRegion (area);
            graph.paintEntireComponent (g, false);
        }

        // In the last column of a clip the renderer leaves a shape one step short of full
        // cover: a trace of what lay below shows, up to 3 levels of a channel.
        const auto whole = pixels::paintComponent (graph, kqs::bg);
        int off = 0;

        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                off += pixels::largestStep (screen.getPixelAt (x, y), whole.getPixelAt (x, y)) > 3 ? 1 : 0;

        EXPECT_EQ (off, 0) << hz;
    }
}

TEST_F (Repaint, TheBackdropFollowsTheThemeAndTheSize)
{
    struct Case { bool dark; int width, height; };
    const Case cases[] { { true, graphWidth, graphHeight }, { false, graphWidth, graphHeight }, { false, 500, 200 },
                         { true, 500, 200 } };

    for (const auto& c : cases)
    {
        kqs::darkTheme = c.dark;
        kqs::applyTheme (c.dark);
        graph.setSize (c.width, c.height);
        const auto image = pixels::paintComponent (graph, kqs::bg);

        const float w = (float) c.width - 20.0f, h = (float) c.height - 16.0f;
        auto x = [w] (double f) { return (int) (10.0f + w * (float) (std::log (f / 20.0) / std::log (1000.0))); };
        const int y12 = (int) (8.0f + h / 2.0f + (12.0f / 21.0f) * h / 2.0f);
        EXPECT_TRUE (pixels::near (image.getPixelAt (x (1000.0), 40), kqs::line, 6)) << c.dark << " " << c.width;
        EXPECT_TRUE (pixels::near (image.getPixelAt (x (1000.0) + 3, 40), kqs::well, 6)) << c.dark << " " << c.width;
        EXPECT_TRUE (pixels::near (image.getPixelAt (x (250.0), y12), kqs::line, 6)) << c.dark << " " << c.width;
        EXPECT_TRUE (pixels::near (image.getPixelAt (4, c.height / 2), kqs::well, 0)) << "margin";
        EXPECT_TRUE (pixels::near (image.getPixelAt (0, 0), kqs::card, 2)) << "outside the rounded corner";
    }
}
