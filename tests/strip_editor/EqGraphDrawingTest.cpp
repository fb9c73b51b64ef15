// The graph painted into images, checked at positions computed from its coordinate model.
#include <gtest/gtest.h>
#include "GraphFixture.h"
#include "common/Pixels.h"

using namespace graphtest;
using pixels::near;
using pixels::towards;

namespace
{
    // Paints the fixture's graph into images and compares single pixels with theme colours. Sample
    // points come from the fixture's coordinate functions or from nodeOf, so they follow the
    // layout. A test sets parameters through tree, or fields of the graph directly, and then calls
    // paint() again, because an image shows only the state at the time of that call. The kqs theme
    // and mono settings are globals and have to be set before the paint that should show them.
    const float middle = plotY + plotH / 2.0f;

    // 250 Hz lies between the LF and LMF regions at their default settings and away from grid lines.
    const int freeColumn = (int) xOf (250.0);

    // Analyser level to pixel row: -96 dB is the plot's floor and -6 dB its top, so -36 dB lies
    // 60/90, two thirds, of the way up. Levels outside that range are pinned to the edges.
    float yA (float db) { return juce::jlimit (plotY, plotY + plotH, plotY + plotH + ((db + 96.0f) / -90.0f) * plotH); }

    class Drawing : public Graph
    {
    protected:
        juce::Image paint() { return pixels::paintComponent (graph, kqs::bg); }
    };
}

TEST_F (Drawing, AnalyserFillLiesBehindTheCurveAndFollowsTheMode)
{
    tree.set ("eq_on", 1.0f);
    // Writing the curves directly skips pushSpectrum's tilt and smoothing, so every column lies
    // exactly at the stated level.
    std::fill (graph.outCurve.begin(), graph.outCurve.end(), -36.0f);
    std::fill (graph.inCurve.begin(), graph.inCurve.end(), -66.19f);

    graph.analyserMode = 2;
    const auto off = paint();
    graph.analyserMode = 1;
    const auto out = paint();
    graph.analyserMode = 0;
    const auto both = paint();

    const int below = 140, above = 45;
    ASSERT_GT ((float) below, yA (-36.0f));
    ASSERT_LT ((float) above, yA (-36.0f));

    EXPECT_GT (towards (out.getPixelAt (freeColumn, below), off.getPixelAt (freeColumn, below), kqs::cBrand), 0.06f)
        << "filled under the output curve";
    EXPECT_TRUE (near (out.getPixelAt (freeColumn, above), off.getPixelAt (freeColumn, above), 2)) << "nothing above it";
    EXPECT_TRUE (near (out.getPixelAt (freeColumn, (int) middle), kqs::text, 30)) << "the response is drawn over the fill";

    // The input is a line, only in mode 0.
    const int line = (int) yA (-66.19f);
    // Takes the strongest tint of three rows, since an antialiased line can spread over
    // neighbouring pixels.
    auto ink = [line] (const juce::Image& i, const juce::Image& ref)
    {
        float most = 0.0f;
        for (int y = line - 1; y <= line + 1; ++y)
            most = juce::jmax (most, towards (i.getPixelAt (freeColumn, y), ref.getPixelAt (freeColumn, y), kqs::text3));
        return most;
    };
    EXPECT_GT (ink (both, out), 0.25f);

    // The image out was itself painted with the input curve at this row. Moving the curve to -30
    // dB and finding the same pixels shows that out held no input line, which ink() could not tell
    // while out was its reference.
    graph.analyserMode = 1;
    std::fill (graph.inCurve.begin(), graph.inCurve.end(), -30.0f);
    const auto moved = paint();
    for (int y = line - 1; y <= line + 1; ++y)
        EXPECT_EQ (moved.getPixelAt (freeColumn, y), out.getPixelAt (freeColumn, y)) << "mode 1 draws no input line";
}

TEST_F (Drawing, GridLinesAtTheirFrequenciesAndLevels)
{
    const auto image = paint();
    const int x10k = (int) xOf (10000.0);
    // The pixel three columns along must already be plain well, which proves a thin line and not a
    // tinted area.
    EXPECT_TRUE (near (image.getPixelAt (x10k, 40), kqs::line, 6));
    EXPECT_TRUE (near (image.getPixelAt (x10k + 3, 40), kqs::well, 6));

    const int y12 = (int) yOf (-12.0);
    EXPECT_TRUE (near (image.getPixelAt (freeColumn, y12), kqs::line, 6));
    EXPECT_TRUE (near (image.getPixelAt (freeColumn, y12 + 3), kqs::well, 6));
    EXPECT_TRUE (near (image.getPixelAt (4, 125), kqs::well, 6)) << "margin";
}

TEST_F (Drawing, BandNodesTakeTheWarningColourOutOfRange)
{
    // A band counts as out of range only while the equaliser is in, so without this no node would
    // take the warning colour.
    tree.set ("eq_on", 1.0f);
    tree.set ("m2g", (float) gainPosition (9.0));    // beyond +8
    tree.set ("hg", (float) gainPosition (-4.0));

    // Mono outranks the warning: band 2 at +9 dB is cDanger in colour but cBrand in mono, just
    // like band 3, which is within its range.
    struct Case { bool mono; int band; juce::Colour colour; };
    const Case cases[] { { false, 2, kqs::cDanger }, { false, 3, kqs::cHF }, { false, 0, kqs::cLF },
                         { true, 2, kqs::cBrand }, { true, 3, kqs::cBrand } };

    for (const auto& c : cases)
    {
        kqs::mono = c.mono;
        const auto image = paint();
        const auto n = graph.nodeOf (c.band).toInt();
        EXPECT_TRUE (near (image.getPixelAt (n.x, n.y), c.colour, 20)) << c.band << (c.mono ? " mono" : "");
    }

    // The out-of-range band's region is tinted with the warning colour, a sound band's with its own.
    kqs::mono = false;
    const auto warned = paint();
    const int hmf = (int) xOf (2100.0), belowBanner = (int) yOf (-17.0);   // inside HMF's region only
    EXPECT_GT (towards (warned.getPixelAt (hmf, belowBanner), kqs::well, kqs::cDanger), 0.05f);
    // 7.9 dB is still a strong boost but inside +8, so the region keeps nearly the same shape and
    // only its colour can account for the difference.
    tree.set ("m2g", (float) gainPosition (7.9));
    const auto fine = paint();
    EXPECT_LT (towards (fine.getPixelAt (hmf, belowBanner), kqs::well, kqs::cDanger), 0.04f);
}

TEST_F (Drawing, ListenButtonsOnlyWithAListenBand)
{
    std::atomic<int> listen { -1 };
    const auto centre = (graph.nodeOf (1) + juce::Point<float> (22.0f, 0.0f)).toInt();

    EXPECT_FALSE (near (paint().getPixelAt (centre.x, centre.y), kqs::cardHi, 6)) << "no button in the console";

    // The graph keeps a pointer and reads the band when it paints: storing 1 in listen is enough
    // to light the button in the next image.
    graph.soloBand = &listen;
    EXPECT_TRUE (near (paint().getPixelAt (centre.x, centre.y), kqs::cardHi, 6));
    listen = 1;
    EXPECT_TRUE (near (paint().getPixelAt (centre.x, centre.y), kqs::cLMF, 6)) << "lit while heard";
}

TEST_F (Drawing, EqualiserOutSaysSoAtTheTop)
{
    auto caption = [this]
    {
        // Counts the pixels more than 60% of the way from the well to the text colour in a strip
        // 180 px wide and 16 px high, centred at the plot's top. The count stands for the amount
        // of text.
        const auto image = paint();
        int count = 0;
        for (int y = (int) plotY; y < (int) plotY + 16; ++y)
            for (int x = (int) (plotX + plotW / 2.0f) - 90; x < (int) (plotX + plotW / 2.0f) + 90; ++x)
                count += towards (image.getPixelAt (x, y), kqs::well, kqs::text3) > 0.6f ? 1 : 0;
        return count;
    };

    tree.set ("m1f", 0.0f);   // the selected band's region away from the text
    tree.set ("eq_on", 0.0f);
    const int spento = caption();
    // eq_on is still 0 here, so the side-chain text takes precedence over the plain one.
    tree.set ("eq_dyn", 1.0f);
    const int sidechain = caption();
    tree.set ("eq_dyn", 0.0f);
    tree.set ("eq_on", 1.0f);
    const int none = caption();

    EXPECT_GT (spento, 30);
    EXPECT_GT (sidechain, spento) << "the longer text";
    EXPECT_EQ (none, 0);
}

TEST_F (Drawing, GraphsSmallerThanTheirMarginsDrawOnlyTheirBackground)
{
    // The margins take 20 px of width and 16 px of height: these sizes leave no width, no height,
    // and less than nothing of both.
    for (const auto size : { juce::Point<int> (20, 250), juce::Point<int> (864, 16), juce::Point<int> (12, 9) })
    {
        graph.setSize (size.x, size.y);
        // Has to follow setSize, which resets the curves to -200; at -20 dB there is something
        // that could wrongly be drawn.
        std::fill (graph.outCurve.begin(), graph.outCurve.end(), -20.0f);

        // Larger than any of the three graphs, so that drawing past their bounds lands on visible
        // pixels.
        juce::Image image (juce::Image::RGB, 900, 260, true);
        juce::Graphics g (image);
        g.fillAll (kqs::bg);
        graph.paintEntireComponent (g, false);

        // The centre of the background is plain well; beyond it nothing was drawn.
        EXPECT_TRUE (near (image.getPixelAt (size.x / 2, size.y / 2), kqs::well, 2)) << size.toString();
        EXPECT_TRUE (near (image.getPixelAt (size.x + 2, size.y + 2), kqs::bg, 0)) << size.toString();
    }

    graph.setSize (0, 0);
    juce::Image image (juce::Image::RGB, 10, 10, true);
    juce::Graphics g (image);
    graph.paintEntireComponent (g, false);
}

TEST_F (Drawing, OpaqueWithTheCardColourOutsideItsRoundedCorners)
{
    // Repaints of the graph paint nothing beneath it, so it fills its own corners.
    ASSERT_TRUE (graph.isOpaque());

    for (const bool dark : { true, false })
    {
        kqs::darkTheme = dark;
        // The kqs colours compared below are read after this call, so the expected values change
        // with the theme too.
        kqs::applyTheme (dark);
        const auto image = paint();
        for (const auto corner : { juce::Point<int> (0, 0), { graphWidth - 1, 0 }, { 0, graphHeight - 1 },
                                   { graphWidth - 1, graphHeight - 1 } })
            EXPECT_TRUE (near (image.getPixelAt (corner.x, corner.y), kqs::card, 2)) << corner.toString();

        EXPECT_TRUE (near (image.getPixelAt (graphWidth / 2, 2), kqs::well, 2)) << "the well reaches the edge";
        EXPECT_TRUE (near (image.getPixelAt (3, 3), kqs::well, 40)) << "inside the corner's curve";
    }
}
