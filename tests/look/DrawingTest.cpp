/*
 * Draws the look's controls into images in memory and checks chosen pixels against the palette and
 * against positions worked out from levels in dB. The palette and its mode flags are globals, so
 * the drawing tests share a fixture that resets them before and after each test. Curves, marks and
 * labels are antialiased, so they are found by how far a pixel has moved from the background
 * towards the ink colour, not by exact equality. The last tests cover the symbols and metrics of
 * the fonts and the embedded logo.
 */
#include <gtest/gtest.h>
#include "look/CompGraph.h"
#include "look/Fonts.h"
#include "look/LevelMeter.h"
#include "look/Logo.h"
#include "look/Palette.h"
#include "look/TRLook.h"
#include "dsp/Dynamics.h"
#include "TestProcessor.h"
#include "common/Pixels.h"

namespace
{
    using pixels::near;
    using pixels::towards;

    // Paints over the window background, so that pixels a component leaves alone compare equal to
    // kqs::bg.
    juce::Image paintComponent (juce::Component& c)
    {
        return pixels::paintComponent (c, kqs::bg);
    }

    /** Palette and flags as a fresh process has them (dark, sections). */
    class Drawing : public ::testing::Test
    {
    protected:
        // The flags outlive a test, so the same reset also runs in TearDown; otherwise a test that
        // ends in mono mode would change the colours of whatever runs next.
        void SetUp() override    { kqs::mono = false; kqs::darkTheme = true; kqs::applyTheme (true); }
        void TearDown() override { SetUp(); }
    };
}

TEST_F (Drawing, MonoModeTurnsAccentsIntoBrandButNotDanger)
{
    TRLook look;
    juce::Slider knob;
    knob.getProperties().set ("accent", kqs::cLF.toString());
    juce::TextButton red, plain;
    // "red" gets no accent on purpose: it shows that accentOf falls back to the colour passed in,
    // and that mono mode overrides this fallback too.
    red.getProperties().set ("red", true);
    plain.getProperties().set ("accent", "#" + kqs::cHF.toString());
    for (auto* b : { &red, &plain })
    {
        b->setToggleState (true, juce::dontSendNotification);
        b->setSize (60, 24);
    }

    // JUCE measures these angles clockwise from twelve o'clock, so the sweep from 1.2 pi to 2.8 pi
    // passes the top at 2 pi, its midpoint.
    const auto start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;

    for (const bool mono : { false, true })
    {
        kqs::mono = mono;
        EXPECT_EQ (accentOf (knob, kqs::cInput), mono ? kqs::cBrand : kqs::cLF);
        EXPECT_EQ (accentOf (plain, kqs::cInput), mono ? kqs::cBrand : kqs::cHF) << "a leading # is skipped";
        EXPECT_EQ (accentOf (red, kqs::cInput), mono ? kqs::cBrand : kqs::cInput) << "missing accent";

        // A knob at full scale: its value arc passes twelve o'clock at radius R.
        juce::Image image (juce::Image::RGB, 60, 60, true);
        {
            // The inner scope ends the Graphics before any pixel is read, since a renderer may
            // hold drawing back until its context goes.
            juce::Graphics g (image);
            g.fillAll (kqs::bg);
            look.drawRotarySlider (g, 0, 0, 60, 60, 1.0f, start, end, knob);
        }
        // The radius is 27 around the centre (30, 30), so the arc crosses column 30 at row 3.
        const float R = 30.0f - 3.0f;
        EXPECT_TRUE (near (image.getPixelAt (30, (int) (30.0f - R)), mono ? kqs::cBrand : kqs::cLF)) << mono;

        // A toggled "red" button keeps its danger fill in either mode.
        juce::Image buttons (juce::Image::RGB, 60, 24, true);
        {
            juce::Graphics g (buttons);
            g.fillAll (kqs::bg);
            look.drawButtonBackground (g, red, {}, false, false);
        }
        EXPECT_TRUE (near (buttons.getPixelAt (30, 4), kqs::cDanger)) << mono;
    }
}

TEST_F (Drawing, MeterFillsToTheLevelAndDrawsThePeakLine)
{
    LevelMeter meter;
    meter.setSize (20, 460);  // 10 pixels per dB; 0 dB at y = 60, -8 dB at y = 140
    // For example, -20 dB gives 460 - 20 * 10 = 260, so the fill cases look at rows 264 and 256,
    // just inside and just outside the bar.
    auto yOf = [] (float db) { return 460.0f - (db + 40.0f) * 10.0f; };

    struct Fill { float level; int y; juce::Colour colour; };
    const Fill fills[] {
        { -20.0f, (int) yOf (-20.0f) + 4, kqs::mGreen },
        { -20.0f, (int) yOf (-20.0f) - 4, kqs::track },
        { -40.0f, 455, kqs::track },            // only the track
        { 6.0f, 5, kqs::mRed },                 // the whole bar
        { 6.0f, 100, kqs::mAmber },             // halfway between 0 and -8 dB
        { 6.0f, 300, kqs::mGreen },
    };

    for (const auto& f : fills)
    {
        meter.level = f.level;
        // Far below the scale's -40 dB, so no peak line can cover the pixel under test.
        meter.peak = -100.0f;
        EXPECT_TRUE (near (paintComponent (meter).getPixelAt (10, f.y), f.colour, 20)) << f.level << " at " << f.y;
    }

    struct Peak { float peak; juce::Colour colour; };
    // The line turns red somewhere between -0.06 and -0.04 dB, so a peak just short of 0 dB
    // already counts. At -40 dB only the track is left.
    const Peak peaks[] { { -10.0f, kqs::text2 }, { -0.04f, kqs::mRed }, { -0.06f, kqs::text2 }, { -40.0f, kqs::track } };
    meter.level = -100.0f;

    for (const auto& p : peaks)
    {
        meter.peak = p.peak;
        const auto image = paintComponent (meter);
        // -40 dB maps to row 460, one past the last row of the component, and is pulled back to
        // 459.
        const int y = juce::jmin ((int) std::floor (yOf (p.peak)), 459);
        EXPECT_TRUE (near (image.getPixelAt (10, y), p.colour, 20)) << p.peak;
        // Six rows higher the bare track must show again, so the peak is a thin line and not a
        // filled bar.
        EXPECT_TRUE (near (image.getPixelAt (10, y - 6), kqs::track)) << p.peak;
    }
}

TEST_F (Drawing, MeterScaleMarksSitAtTheirLevels)
{
    juce::Image image (juce::Image::RGB, 60, 480, true);
    // The 10 rows left free above and below keep the 8-row search windows of the end marks, 6 and
    // -40, inside the image.
    const juce::Rectangle<float> meter (40.0f, 10.0f, 20.0f, 460.0f);
    {
        juce::Graphics g (image);
        g.fillAll (kqs::bg);
        kqs::meterScale (g, meter);
    }

    // Rows of the label area that carry ink, and their centre.
    auto inkCentre = [&image] (int top, int bottom, juce::Colour colour)
    {
        float sum = 0, weight = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 12; x < 36; ++x)
            {
                // Each row counts by the strength of its ink, so soft glyph edges pull the centre
                // only a little.
                const float w = towards (image.getPixelAt (x, y), kqs::bg, colour);
                sum += w * (float) y;
                weight += w;
            }
        // Without ink the result is -1, which is too far from any mark to pass the comparison
        // below.
        return weight > 0 ? sum / weight : -1.0f;
    };

    for (const int v : { 6, 0, -20, -40 })
    {
        const float y = meter.getBottom() - kqs::meterFraction ((float) v) * meter.getHeight();
        const auto colour = v > 0 ? kqs::mRed : kqs::text4;
        EXPECT_NEAR (inkCentre ((int) y - 8, (int) y + 8, colour), y, 2.0f) << v;
    }
}

TEST_F (Drawing, FaderScaleMarksFollowTheSliderLaw)
{
    TRLook look;
    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setRange (-90.0, 10.0);
    // The range has to be set first, because the skew is worked out from it. With -12 dB at mid
    // travel the marks are unevenly spaced, so a linear scale would fail.
    fader.setSkewFactorFromMidPoint (-12.0);
    fader.setSize (100, 440);

    const int x = 0, y = 20, width = 100, height = 400;
    juce::Image image (juce::Image::RGB, 100, 440, true);
    {
        juce::Graphics g (image);
        g.fillAll (kqs::bg);
        look.drawLinearSlider (g, x, y, width, height, 200.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, fader);
    }

    // Rows grow downwards: 10 dB lands on 20, -12 dB on 220 and -90 dB on 420.
    auto markY = [&] (double v) { return (float) (y + height) - (float) height * (float) fader.valueToProportionOfLength (v); };

    // The mark line, between x + 26 and the track, at the computed row.
    auto lineRow = [&] (float my, juce::Colour colour)
    {
        // Takes the strongest row within three of the expected one. If nothing is drawn there, row
        // stays -1 and the position check fails.
        float best = 0;
        int row = -1;
        for (int r = (int) my - 3; r <= (int) my + 3; ++r)
            if (const auto t = towards (image.getPixelAt (40, r), kqs::bg, colour); t > best)
                best = t, row = r;
        return std::make_pair (row, best);
    };

    for (const double v : { 10.0, 0.0, -10.0, -40.0 })
    {
        const auto my = markY (v);
        const auto [row, strength] = lineRow (my, v == 0.0 ? kqs::text2 : kqs::text4);
        // Half is added because row r covers r to r + 1, while markY gives a position on the
        // continuous axis.
        EXPECT_NEAR ((float) row + 0.5f, my, 1.0f) << v;
        // A line that falls between two rows shares its ink between them, so full strength cannot
        // be asked for. The 0 dB mark has its own colour and must come out stronger.
        EXPECT_GT (strength, v == 0.0 ? 0.65f : 0.3f) << v;
    }

    // Between two marks nothing is drawn left of the track.
    const auto between = (markY (-20.0) + markY (-30.0)) * 0.5f;
    // Half way between the marks in pixels, not in dB, as the scale is skewed.
    EXPECT_TRUE (near (image.getPixelAt (40, (int) between), kqs::bg, 2));

    // The -90 mark reads "∞": ink in its label box.
    const auto bottomMark = markY (-90.0);
    float ink = 0;
    for (int r = (int) bottomMark - 6; r < (int) bottomMark + 6; ++r)
        for (int c = 0; c < 22; ++c)
            ink += towards (image.getPixelAt (c, r), kqs::bg, kqs::text4);
    // The sum is in whole pixels: more than three pixels' worth of ink, which faint traces would
    // not reach.
    EXPECT_GT (ink, 3.0f);
}

// Maps levels to pixels for a graph of -50 to 26 on both axes, and reads the drawn curve back from
// the image.
class CompGraphDrawing : public Drawing
{
protected:
    // 8 pixels per dB on both axes, so the 2 dB knee spans 16 pixels.
    static constexpr float px = 8.0f;
    // 76 dB at 8 pixels each, plus a margin of 8 on every side, makes a square of 624 pixels.
    CompGraphDrawing() : graph (proc.state) { graph.setSize (16 + 76 * 8, 16 + 76 * 8); }

    // With yOf this puts the point (-10, -10) at x = 328, y = 296.
    static float xOf (double db) { return 8.0f + (float) (db + 50.0) * px; }
    static float yOf (double db) { return 8.0f + 76.0f * px - (float) (db + 50.0) * px; }

    // The centre row of the curve's ink in the pixel column holding the level,
    // and the level at that column's centre.
    static std::pair<float, double> curveAt (const juce::Image& image, double level, juce::Colour colour)
    {
        const int column = (int) xOf (level);
        // The column is cut to a whole pixel, so its centre is not quite the level asked for: -16
        // gives column 280, whose centre is -15.9375. Callers must compare with this returned
        // level, as on a steep curve the difference would show.
        const double centreLevel = ((double) column + 0.5 - 8.0) / px - 50.0;
        float sum = 0, weight = 0;
        for (int r = 8; r < image.getHeight() - 8; ++r)
        {
            const float w = towards (image.getPixelAt (column, r), kqs::well, colour);
            if (w > 0.35f)  // grid lines reach about 0.2 towards the curve colours
                sum += w * ((float) r + 0.5f), weight += w;
        }
        // A row of -1 means that no pixel in the column was close enough to the colour.
        return { weight > 0 ? sum / weight : -1.0f, centreLevel };
    }

    // Must stay declared before graph, which is built from its state; members are constructed in
    // this order.
    TestProcessor proc;
    CompGraph graph;
};

TEST_F (CompGraphDrawing, CurveBendsAtTheKneeAndPullMovesIt20dB)
{
    proc.set ("c_thr", -10.0f);
    proc.set ("c_rat", 5.0f);  // 3:1
    proc.set ("c_on", 1.0f);
    const double s = trc::ratioSlope (5.0);

    for (const bool pull : { false, true })
    {
        proc.set ("c_pull", pull ? 1.0f : 0.0f);
        const double T = pull ? -30.0 : -10.0;
        const auto image = paintComponent (graph);

        // One point below the knee, one in each half of it, one just past its upper edge and one
        // well above.
        for (const double d : { -6.0, -0.5, 0.5, 1.0, 8.0 })
        {
            const auto [row, in] = curveAt (image, T + d, kqs::cComp);
            const double dd = in - T;
            // The knee runs from 1 dB below to 1 dB above the threshold. Its parabola meets both
            // straight parts: 0 at -1 and s * 4 / 4 = s at +1. Well above, dd = 8.0625 at 3:1
            // takes off 5.375 dB.
            const double gr = dd <= -1.0 ? 0.0 : dd >= 1.0 ? s * dd : s * (dd + 1.0) * (dd + 1.0) / 4.0;
            EXPECT_NEAR (row, yOf (in - gr), 0.75f) << "pull " << pull << " d " << d;
        }

        // The threshold marker: a dashed line at half alpha, one pixel wide at x(T)
        // (which falls on a pixel edge here, so it shares two columns).
        auto dashedRows = [&image] (double level)
        {
            // At -10 dB the marker sits on x = 328, the edge between columns 327 and 328, so the
            // ink of both is added up.
            const int column = (int) std::round (xOf (level));
            int rows = 0;
            for (int r = 8; r < (int) yOf (-50.0); ++r)
            {
                const float a = towards (image.getPixelAt (column - 1, r), kqs::well, kqs::cComp)
                              + towards (image.getPixelAt (column, r), kqs::well, kqs::cComp);
                // Half alpha gives about 0.5; the bounds leave out the faint grid below and the
                // solid curve above.
                rows += (a > 0.3f && a < 0.7f) ? 1 : 0;
            }
            return rows;
        };
        // The gaps between dashes do not count, so a third of the 608 rows is enough.
        EXPECT_GT (dashedRows (T), 76 * 8 / 3) << pull;
        // The marker must have moved, not been doubled. A few rows are allowed, because the curve
        // itself crosses this column.
        EXPECT_LT (dashedRows (pull ? -10.0 : -30.0), 10) << pull;
    }
}

TEST_F (CompGraphDrawing, DotFollowsTheCurveAndMonoKeepsTheCompressorColour)
{
    proc.set ("c_thr", -10.0f);
    proc.set ("c_rat", 10.0f);  // limiter: flat above the knee
    proc.set ("c_pull", 0.0f);
    proc.set ("c_on", 1.0f);
    kqs::mono = true;

    // An input of 4 dB comes out at the threshold, so the dot is expected at x = 440, y = 296.
    graph.inputDb = 4.0f;
    auto image = paintComponent (graph);
    EXPECT_TRUE (near (image.getPixelAt ((int) xOf (4.0), (int) yOf (-10.0)), kqs::text, 30)) << "dot on the flat part";
    // Read at -2 dB, 48 pixels left of the dot, so that the dot cannot disturb the curve's centre.
    const auto [row, in] = curveAt (image, -2.0, kqs::cComp);
    EXPECT_NEAR (row, yOf (-10.0), 0.75f) << "limiter curve in cComp even in mono";

    graph.inputDb = 40.0f;  // beyond the axis: at its right edge
    image = paintComponent (graph);
    // The axis ends at x = 616, so the last column inside it is 615.
    EXPECT_TRUE (near (image.getPixelAt ((int) xOf (26.0) - 1, (int) yOf (-10.0)), kqs::text, 30));

    auto sameAsWithoutDot = [this]
    {
        const auto withInput = paintComponent (graph);
        // -100 lies far below the axis and stands for "no dot". The real input is put back
        // afterwards, so the helper leaves the graph as it found it.
        const auto saved = std::exchange (graph.inputDb, -100.0f);
        const auto without = paintComponent (graph);
        graph.inputDb = saved;

        for (int y = 0; y < without.getHeight(); ++y)
            for (int x = 0; x < without.getWidth(); ++x)
                if (withInput.getPixelAt (x, y) != without.getPixelAt (x, y))
                    return false;
        return true;
    };

    // Just half a dB below the start of the axis: here the dot has to vanish, whereas an input
    // beyond the right end is held at the edge.
    graph.inputDb = -50.5f;
    EXPECT_TRUE (sameAsWithoutDot()) << "below -50 dBu";

    // Off: the unity line in text3 and no dot.
    proc.set ("c_on", 0.0f);
    // The same input drew a dot above, so its absence now can only come from c_on.
    graph.inputDb = 4.0f;
    EXPECT_TRUE (sameAsWithoutDot()) << "compressor off";
    image = paintComponent (graph);
    const auto [offRow, offIn] = curveAt (image, 8.0, kqs::text3);
    // With no reduction the output equals the input, so the level of the column gives the expected
    // row directly.
    EXPECT_NEAR (offRow, yOf (offIn), 0.75f);
}

TEST (Fonts, SymbolsTheMainFaceLacksStillHaveGlyphs)
{
    const auto font = kqs::font (20.0f, false);
    juce::Array<juce::Path> shapes;

    for (const char* symbol : { "\xe2\x88\x9e", "\xe2\x97\x80", "\xe2\x96\xb6", "\xc3\x98", "\xe2\x86\x92", "\xe2\x9a\xa0" })
    {
        juce::GlyphArrangement glyphs;
        // Every symbol is laid out at the same origin, so two outlines are equal only if their
        // shapes are.
        glyphs.addLineOfText (font, juce::String (juce::CharPointer_UTF8 (symbol)), 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        EXPECT_FALSE (path.isEmpty()) << symbol;

        for (const auto& other : shapes)
            EXPECT_FALSE (other == path) << symbol << " looks like another symbol (a missing glyph?)";

        shapes.add (path);
    }

    // Text as wide as Helvetica Neue sets it (digits 0.556 em, height 1.165 em),
    // on the same baseline (ascent 0.952 em), whichever face stands in for it.
    for (const bool bold : { false, true })
    {
        // A height of 100 makes the em 100 / 1.165 = 85.8, so ten digits should measure about 477
        // and the ascent about 81.7.
        const auto f = kqs::font (100.0f, bold);
        EXPECT_NEAR (f.getStringWidthFloat ("0123456789"), 1000.0f * 0.556f / 1.165f, 2.0f) << bold;
        EXPECT_NEAR (f.getAscent(), 100.0f * 0.952f / 1.165f, 0.5f) << bold;
    }

    // Heights are held between 0.1 and 10000, so a layout that shrinks to nothing still gets a
    // usable font.
    EXPECT_EQ (kqs::font (0.0f, true).getHeight(), 0.1f);
    EXPECT_EQ (kqs::font (1.0e6f, false).getHeight(), 10000.0f);
}

TEST (Logo, EmbeddedPictureLoadsAndDrawsOnItsPlate)
{
    KQStudioLogo logo (0.15f, 0.015f, 0.024f, true);
    ASSERT_TRUE (logo.image.isValid());
    EXPECT_EQ (logo.image.getWidth(), 963);
    EXPECT_EQ (logo.image.getHeight(), 232);
    // Both start as true, so the false values below must come from the call.
    bool clicks = true, childClicks = true;
    logo.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    logo.setSize (200, 60);
    // The image starts fully transparent, so the alpha read below comes from the logo's own
    // drawing alone.
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (image);
        logo.paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (100, 2).getAlpha(), 0xe0) << "the plate, outside the picture";
}
