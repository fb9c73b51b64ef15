// The panel painted into images, checked at positions taken from its fixed layouts.
#include "PanelFixture.h"
#include "dsp/StripSettings.h"

using namespace paneltest;

namespace
{
    // Paints a StripPanel into an RGB image and compares single pixels, or counts of pixels in a
    // small area, with the palette colours. Each test sets parameters, meters or panel flags
    // first, then calls tick() so the panel takes them up, and only then paints; a change made
    // after the tick may not show. Positions are absolute pixels of the 1180 by 740 layout, or of
    // the 300 by 560 one in the meter-only test, so moving a part of the panel means moving its
    // numbers here. The mono flag is global to the palette, and the fixture clears it between
    // tests.
    class PanelDrawing : public PanelTest {};

    /** Pixels of an area within tolerance of a colour (text is anti-aliased, so its core is sought). */
    int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
    {
        int n = 0;

        // getBottom() and getRight() lie one past the last pixel, hence the strict comparisons.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                    ++n;

        return n;
    }

    /** The gain knob position that gives a band gain in dB. */
    float knobFor (double db)
    {
        // Bisection, which relies on trc::bandGainDb rising with the knob position. Sixty halvings
        // narrow the interval to the limit of a double; a gain out of reach ends at 0 or 1.
        double lo = 0.0, hi = 1.0;

        for (int i = 0; i < 60; ++i)
        {
            // The conditional picks which end moves to the middle. For 6 dB the first middle, 0.5,
            // is flat and so too low: lo becomes 0.5 and the search goes on in the upper half.
            const double m = 0.5 * (lo + hi);
            (trc::bandGainDb (m) < db ? lo : hi) = m;
        }

        return (float) (0.5 * (lo + hi));
    }

    // Text areas of LF, LMF, HMF and HF in that order, 216 px apart. Each starts 12 px right of
    // its band's dot, so the LMF dot at 26 + 216 = 242 belongs to the text at 254.
    const juce::Rectangle<int> bandRow[] { { 38, 402, 200, 20 }, { 254, 402, 200, 20 }, { 470, 402, 200, 20 },
                                           { 686, 402, 200, 20 } };
}

TEST_F (PanelDrawing, SixCardsWithTheirDotsOnTheBackground)
{
    struct Card { int x, y, w, h; juce::Colour dot; juce::Colour monoDot; };
    // The first two cards keep their dot colour in mono; the other four change to the brand
    // colour.
    const Card cards[] {
        { 12, 60, 888, 380, kqs::cOut, kqs::cOut },
        { 908, 60, 260, 380, kqs::cOut, kqs::cOut },
        { 12, 448, 210, 280, kqs::cFilter, kqs::cBrand },
        { 230, 448, 210, 280, kqs::cGate, kqs::cBrand },
        { 448, 448, 312, 280, kqs::cComp, kqs::cBrand },
        { 768, 448, 400, 280, kqs::cChar, kqs::cBrand },
    };

    auto p = makeStrip();
    StripPanel panel (*p);

    for (const bool mono : { false, true })
    {
        kqs::mono = mono;
        panel.tick();
        const auto image = paint (panel);

        for (const auto& c : cards)
        {
            // Inside the card beside its children, and just outside its left edge.
            EXPECT_TRUE (near (image.getPixelAt (c.x + 4, c.y + c.h / 2), kqs::card)) << c.x;
            // Neighbouring cards are 8 px apart (the first ends at 12 + 888 = 900, the second
            // starts at 908), so 3 px to the left is still in the gap.
            EXPECT_TRUE (near (image.getPixelAt (c.x - 3, c.y + c.h / 2), kqs::bg)) << c.x;
            EXPECT_TRUE (near (image.getPixelAt (c.x + 17, c.y + 16), mono ? c.monoDot : c.dot, 30)) << c.x << mono;
            // Corner of radius 8: its very corner pixel is background.
            EXPECT_TRUE (near (image.getPixelAt (c.x, c.y), kqs::bg, 30)) << c.x;
        }

        // The upper cards end at 60 + 380 = 440 and the lower ones start at 448, so y = 444 is
        // midway between them.
        EXPECT_TRUE (near (image.getPixelAt (600, 444), kqs::bg)) << "between the two rows";
    }
}

TEST_F (PanelDrawing, TheFaderScaleMarksZeroDbBesideItsThumb)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.tick();
    const auto image = paint (panel);

    // JUCE insets a vertical slider's travel by its thumb radius (12 px) at both ends.
    const auto f = panel.faderSlider.getBounds();
    const float top = (float) f.getY() + 12.0f, h = (float) f.getHeight() - 24.0f;
    // Proportion 0 is the bottom of the travel and y grows downwards, so the share is subtracted
    // from the bottom, top + h.
    auto yOf = [&] (double db) { return top + h - h * (float) panel.faderSlider.valueToProportionOfLength (db); };

    const int x = f.getX() + 40;  // on the mark lines, left of the thumb
    // Pixel row n covers n to n + 1, so half a pixel is taken off before rounding: a line at 200.3
    // gives 199.8 and then row 200.
    const int y0 = juce::roundToInt (yOf (0.0) - 0.5f);
    EXPECT_GT (towards (image.getPixelAt (x, y0), kqs::card, kqs::text2), 0.5f) << "the 0 dB line";
    EXPECT_GT (towards (image.getPixelAt (x, juce::roundToInt (yOf (-20.0) - 0.5f)), kqs::card, kqs::text4), 0.3f);
    EXPECT_TRUE (near (image.getPixelAt (x, juce::roundToInt ((yOf (0.0) + yOf (-5.0)) * 0.5f)), kqs::card))
        << "nothing between two marks";

    // The thumb sits on the 0 dB line over the track.
    const int trackX = juce::roundToInt ((float) f.getX() + 0.62f * (float) f.getWidth());
    // Sampled 12 px right of the track and 5 px above the line, because the 0 dB mark has the same
    // colour as the thumb and would pass in its place.
    EXPECT_TRUE (near (image.getPixelAt (trackX + 12, y0 - 5), kqs::text2, 20));

    // Its reading below, in the largest text of the panel.
    EXPECT_GT (pixelsNear (image, { 994, 352, 160, 28 }, kqs::text), 20);
}

TEST_F (PanelDrawing, TheBandRowWarnsBeyondTheRecommendedRange)
{
    struct Case { const char* what; double lmfDb; bool eqOn; bool mono; bool warned; };
    // The pair 8.04 and 8.06 dB holds the upper threshold to a window of 0.02 dB, which is why
    // knobFor has to be precise.
    const Case cases[] {
        { "within range", 6.0, true, false, false },
        { "+8.04 dB is within the slack", 8.04, true, false, false },
        { "+8.06 dB is beyond it", 8.06, true, false, true },
        { "-12.06 dB is beyond the lower limit", -12.06, true, false, true },
        { "the EQ out warns of nothing", 12.0, false, false, false },
        { "mono warns in the brand colour", 12.0, true, true, true },
    };

    auto p = makeStrip();
    StripPanel panel (*p);

    for (const auto& c : cases)
    {
        // One panel serves all cases, so each sets the mono flag, the EQ switch and the gain anew.
        kqs::mono = c.mono;
        set (*p, "eq_on", c.eqOn ? 1.0f : 0.0f);
        set (*p, "m1g", knobFor (c.lmfDb));
        panel.tick();
        const auto image = paint (panel);

        const auto warning = c.mono ? kqs::cBrand : kqs::cDanger;
        // More than 10 matching pixels means the text is drawn in that colour, so a few stray
        // blends at letter edges don't count as a warning. The LF check below is stricter and
        // allows none.
        EXPECT_EQ (pixelsNear (image, bandRow[1], warning) > 10, c.warned) << c.what;
        EXPECT_EQ (pixelsNear (image, bandRow[0], warning), 0) << c.what << ": LF is flat";

        // The selected band (LMF) in the secondary text colour unless warned; the others fainter.
        if (! c.warned)
        {
            // A tighter tolerance than the default 40, to tell the secondary text colour from the
            // fainter one of the bands not selected.
            EXPECT_GT (pixelsNear (image, bandRow[1], kqs::text2, 30), 10) << c.what;
        }

        EXPECT_EQ (pixelsNear (image, bandRow[2], kqs::text2, 30), 0) << c.what;

        // The band's dot left of its text.
        EXPECT_TRUE (near (image.getPixelAt (26 + 216 + 3, 412), c.mono ? kqs::cBrand : kqs::cLMF, 30)) << c.what;
    }
}

TEST_F (PanelDrawing, DynamicsAndRailDisplays)
{
    auto p = makeStrip();
    set (*p, "c_on", 1.0f);
    set (*p, "g_on", 1.0f);
    StripPanel panel (*p);

    // No audio runs, so the meter values are written by hand. Both channels get the same value,
    // which makes the expected reading independent of how the panel combines them.
    p->channels[0].meters.compGr = 10.0f;
    p->channels[1].meters.compGr = 10.0f;
    p->channels[0].meters.gateGain = 0.0f;
    p->channels[1].meters.gateGain = 0.0f;
    panel.tick();
    auto image = paint (panel);

    // Half of the reduction bar (10 of 20 dB) from its right end; the gate dot lit.
    EXPECT_TRUE (near (image.getPixelAt (640, 676), kqs::cComp, 30));
    EXPECT_TRUE (near (image.getPixelAt (520, 676), kqs::track, 20));
    const auto gateDot = panel.readingAreas().gate.getCentre();
    EXPECT_TRUE (near (image.getPixelAt (gateDot.x, gateDot.y), kqs::cGate, 30));
    EXPECT_GT (pixelsNear (image, { 684, 664, 62, 20 }, kqs::cComp), 10) << "the reading in the compressor colour";

    // No mix bus on the rail: its dot is red.
    EXPECT_TRUE (near (image.getPixelAt (796, 662), kqs::mRed, 30));

    p->channels[0].meters.compGr = 0.05f;
    p->channels[1].meters.compGr = 0.05f;
    p->channels[0].meters.gateGain = -20.0f;
    p->channels[1].meters.gateGain = -20.0f;
    panel.tick();
    image = paint (panel);
    // x = 676 is near the right end, where even a short bar would appear first.
    EXPECT_TRUE (near (image.getPixelAt (676, 676), kqs::track, 20)) << "0.05 dB draws no bar";
    // With no reduction to show, the reading must not use the compressor colour at all, where 10
    // dB gave more than 10 such pixels.
    EXPECT_EQ (pixelsNear (image, { 684, 664, 62, 20 }, kqs::cComp), 0);
    EXPECT_TRUE (near (image.getPixelAt (gateDot.x, gateDot.y), kqs::track.brighter (0.1f), 30)) << "the gate closed";
}

TEST_F (PanelDrawing, TheGateDotStandsClearOfItsCaption)
{
    auto p = makeStrip();
    set (*p, "g_on", 1.0f);
    StripPanel panel (*p);

    // The dot: what differs between the open gate and the closed one.
    auto gateImage = [&] (float gain)
    {
        p->channels[0].meters.gateGain = gain;
        p->channels[1].meters.gateGain = gain;
        panel.tick();
        return paint (panel);
    };
    const auto open = gateImage (0.0f), closed = gateImage (-20.0f);

    // The caption: its letters on the bare card.
    juce::Image caption (juce::Image::RGB, 1180, 740, true);
    {
        juce::Graphics g (caption);
        // The rectangle must be that of the panel's GATE card, so that both images share the same
        // coordinates.
        kqs::drawCard (g, { 230.0f, 448.0f, 210.0f, 280.0f }, "GATE", kqs::cGate);
    }

    // Start values no real pixel can give: if nothing is found they stay, and the two ASSERTs
    // below fail instead of a meaningless distance being checked.
    int dotLeft = 10000, captionRight = -1;
    for (int y = 452; y < 478; ++y)
        for (int x = 252; x < 340; ++x)
        {
            // Both images come from the same panel with only the gate gain changed, so any
            // difference at all belongs to the dot.
            if (distance (open.getPixelAt (x, y), closed.getPixelAt (x, y)) > 0)
                dotLeft = juce::jmin (dotLeft, x);
            // Columns before 256 are skipped because the card's own dot is centred at 230 + 17 =
            // 247. The threshold of 24 ignores the faintest edges of the letters.
            if (x >= 256 && distance (caption.getPixelAt (x, y), kqs::card) > 24)
                captionRight = juce::jmax (captionRight, x);
        }

    ASSERT_GT (captionRight, 256);
    ASSERT_LT (dotLeft, 340);
    // A difference of 3 leaves two free columns: a caption ending at 290 and a dot starting at
    // 293.
    EXPECT_GE (dotLeft - captionRight, 3) << "caption ends at " << captionRight << ", dot starts at " << dotLeft;
    EXPECT_LE (dotLeft - captionRight, 10) << "still beside its caption";
}

TEST_F (PanelDrawing, TheMeterOnlyLayout)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.meterOnly = true;
    // The flag is set before the size, so that the layout done on resizing is already the
    // meter-only one.
    panel.setSize (300, 560);
    panel.tick();

    // The flag is set directly here, so the test itself hides the children and then shows the six
    // this layout uses.
    for (auto* child : panel.getChildren())
        child->setVisible (false);

    // The casts give the braced list one element type; pointers to different classes would not
    // deduce.
    for (juce::Component* c : { (juce::Component*) &panel.inputMeter, (juce::Component*) &panel.outputMeter,
                                (juce::Component*) &panel.faderSlider, (juce::Component*) &panel.optionsButton,
                                (juce::Component*) &panel.pills["cut"]->button,
                                (juce::Component*) &panel.pills["bypass"]->button })
        c->setVisible (true);

    const auto image = paint (panel);

    EXPECT_EQ (panel.inputMeter.getBounds(), juce::Rectangle<int> (54, 100, 16, 326));
    EXPECT_EQ (panel.faderSlider.getBounds(), juce::Rectangle<int> (122, 94, 166, 336));
    EXPECT_TRUE (near (image.getPixelAt (62, 300), kqs::track)) << "the input meter's track";
    EXPECT_TRUE (near (image.getPixelAt (92, 300), kqs::track)) << "the output meter's track";
    EXPECT_TRUE (near (image.getPixelAt (190, 64), kqs::card)) << "the track pill";
    // In the full layout this point would lie inside the first card, which spans x from 12 to 900.
    EXPECT_TRUE (near (image.getPixelAt (17, 200), kqs::bg)) << "no cards in this layout";
    EXPECT_GT (pixelsNear (image, { 14, 8, 200, 24 }, kqs::cBrand), 10) << "the logo";
    EXPECT_GT (pixelsNear (image, { 122, 436, 166, 28 }, kqs::text), 20) << "the fader reading";
    EXPECT_GT (pixelsNear (image, { 154, 488, 134, 20 }, kqs::text3), 10) << "senza Mix Bus";
}

TEST_F (PanelDrawing, TheHeaderShowsTheLinkOrTheConsole)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.tick();
    auto image = paint (panel);
    EXPECT_TRUE (near (image.getPixelAt (624, 29), kqs::track.brighter (0.1f), 30)) << "no console";
    EXPECT_TRUE (near (image.getPixelAt (580, 29), kqs::card)) << "the track pill";

    // Set by hand to stand in for a connected console; the tick and a new image are needed before
    // the dot changes.
    panel.fromConsole = true;
    panel.tick();
    image = paint (panel);
    EXPECT_TRUE (near (image.getPixelAt (624, 29), kqs::mGreen, 30)) << "from the console the dot is green";

    // A host track colour puts its dot in the pill.
    juce::AudioProcessor::TrackProperties track;
    track.colour = juce::Colour (0xff00c0ff);
    p->updateTrackProperties (track);
    panel.tick();
    image = paint (panel);
    EXPECT_TRUE (near (image.getPixelAt (316, 29), juce::Colour (0xff00c0ff), 30));
}
