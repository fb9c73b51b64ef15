/*
 * Paints the graph in three layers: a cached backdrop, the analyser curves, then the equaliser
 * with its nodes, buttons and messages. paint sets plot first because the layers place their
 * contents by it, and the drag handler reads the same plot between paints. For the top layer, the
 * parameters are loaded into a local equaliser whose sections give the band curves and the
 * combined curve. Work is limited to the clip: samplesFor cuts the curves to the points needed,
 * and shown skips nodes and buttons outside it.
 */
#include "strip_editor/EqGraph.h"
#include <algorithm>
#include <cmath>
#include "dsp/StripSettings.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    constexpr const char* bandNames[4] { "LF", "LMF", "HMF", "HF" };

    // The cast selects the overload of withAlpha that takes 0 to 255, not the one that takes a 0
    // to 1 float. 0x4c is 76, about 30 % opaque; a value above 255 would wrap round.
    juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

    /** A band colour made deeper for the light background. */
    juce::Colour deepened (juce::Colour c)
    {
        // A saturation of 0.6 becomes about 0.75, and a brightness of 0.8 about 0.68.
        const auto s = c.withMultipliedSaturation (1.25f);
        return juce::Colour::fromHSV (s.getHue(), s.getSaturation(), juce::jmin (1.0f, s.getBrightness() * 0.85f),
                                      s.getFloatAlpha());
    }

    /** Continues an open curve, or starts it at its first point. */
    void extend (juce::Path& path, bool& started, float x, float y)
    {
        if (started)
            path.lineTo (x, y);
        else
            path.startNewSubPath (x, y);

        started = true;
    }

    /** True when some of an area is being repainted. An analyser frame repaints a part of
        the graph: what lies wholly outside it is not even laid out. */
    bool shown (const juce::Graphics& g, juce::Point<float> centre, float reach)
    {
        // Tests the enclosing square, rounded outwards to whole pixels. It may say yes to a circle
        // the clip just misses, but not no to one it touches, provided reach includes the stroke.
        return g.clipRegionIntersects (juce::Rectangle<float> (2.0f * reach, 2.0f * reach).withCentre (centre)
                                           .getSmallestIntegerContainer());
    }

    juce::String signedDb (double v)
    {
        // A negative number brings its own sign, so only the plus is added: 9.87 gives "+9.9" and
        // -4.5 gives "-4.5".
        return (v >= 0.0 ? "+" : "") + juce::String (v, 1);
    }
}

void EqGraph::paint (juce::Graphics& g)
{
    // Background and grid, the analyser's curves, then the equaliser over them.
    plot = plotOf();
    paintBackdrop (g);
    paintAnalyser (g);
    paintAbove (g);
}

void EqGraph::paintBackdrop (juce::Graphics& g)
{
    // What lies below the analyser is the same on every analyser frame. At one device pixel
    // per unit the graph's origin falls on a whole pixel, so an image rendered once gives the
    // pixels that drawing it would; under any other scale it is drawn each time.
    const int width = getWidth(), height = getHeight();

    // An image needs at least one pixel each way, so an empty component takes the direct route
    // too.
    if (std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) > 1.0e-6f || width <= 0 || height <= 0)
    {
        paintBelow (g);
        return;
    }

    // Holds the size and the four colours that paintBelow and paintGrid use. A further colour used
    // there must be added here, and backdropKey enlarged, or a palette change would leave the old
    // picture on screen.
    const juce::uint32 key[] { (juce::uint32) width, (juce::uint32) height, kqs::card.getARGB(), kqs::well.getARGB(),
                               kqs::line.getARGB(), kqs::text4.getARGB() };

    if (backdrop.isNull() || ! std::equal (std::begin (key), std::end (key), std::begin (backdropKey)))
    {
        // An RGB image has no transparency, so the smoothed edge of the rounded well has to blend
        // into the card colour here, not when the image is drawn.
        backdrop = juce::Image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics ig (backdrop);
        ig.fillAll (kqs::card);
        paintBelow (ig);
        std::copy (std::begin (key), std::end (key), std::begin (backdropKey));
    }

    g.drawImageAt (backdrop, 0, 0);
}

void EqGraph::paintBelow (juce::Graphics& g) const
{
    // The graph is opaque, so that its repaints paint nothing beneath it: the corners outside
    // the well take the colour of the panel's card the graph sits on.
    const int W = getWidth(), H = getHeight(), r = juce::jmin (8, W / 2, H / 2);
    // On a very small component the corner squares shrink: 10 x 40 gives r = 5, so neighbouring
    // squares meet without overlapping.
    g.setColour (kqs::card);
    for (const auto& corner : { juce::Point<int> (0, 0), { W - r, 0 }, { 0, H - r }, { W - r, H - r } })
        g.fillRect (corner.x, corner.y, r, r);
    g.setColour (kqs::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);

    // Narrower or lower than its margins, the graph has nothing to show.
    if (plot.w > 0.0f && plot.h > 0.0f)
        paintGrid (g);
}

void EqGraph::paintAbove (juce::Graphics& g) const
{
    // Written as a negation so that a NaN size is turned away as well.
    if (! (plot.w > 0.0f && plot.h > 0.0f))
        return;

    // These are raw knob values; paintBands needs trc::bandHz to turn the same frequency value
    // into hertz.
    trc::EqSettings eq;
    for (int b = 0; b < 4; ++b)
    {
        eq.freq[b] = (double) raw (fId[b]);
        eq.gain[b] = (double) raw (gId[b]);
    }
    // The two-element arrays follow different bands: q is for LMF and HMF, while highQ and shelf
    // are for LF and HF.
    eq.q[0] = (double) raw ("m1q");
    eq.q[1] = (double) raw ("m2q");
    eq.highQ[0] = on ("l_hiq");
    eq.highQ[1] = on ("h_hiq");
    eq.shelf[0] = on ("l_shelf");
    eq.shelf[1] = on ("h_shelf");

    trc::Equaliser equaliser;
    // The rate must equal the one unitCircleAt uses. If only one of them changed, the curves would
    // be drawn at the wrong frequencies.
    equaliser.setSampleRate (96000.0);
    equaliser.update (eq);

    // Each step paints over the ones before it, so the nodes stay visible on the curves and the
    // tooltip stays on top.
    paintBands (g, equaliser);
    paintCombined (g, equaliser);

    if (! eqActive())
    {
        g.setColour (kqs::text3);
        g.setFont (kqs::font (12.0f, true));
        g.drawText (on ("eq_dyn") ? "EQ NEL SIDECHAIN DEL COMPRESSORE" : "EQ SPENTO",
                    juce::Rectangle<float> (plot.x0, plot.y0, plot.w, 20.0f), juce::Justification::centredTop);
    }

    paintNodes (g);
    paintListenButtons (g);
    paintBanner (g);
    paintTooltip (g);
}

void EqGraph::paintGrid (juce::Graphics& g) const
{
    const auto [x0, y0, w, h] = plot;
    g.setFont (kqs::font (10.0f, false));

    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const float x = xOf ((double) f);
        g.setColour (kqs::line);
        // Cutting to a whole pixel keeps the one-pixel line sharp: x = 103.7 is drawn at 103. The
        // label keeps the exact position.
        g.fillRect ((float) (int) x, y0, 1.0f, h);
        g.setColour (kqs::text4);
        // The division drops any remainder, so listed frequencies from 1000 up must be whole
        // thousands: 2000 reads "2k", but 1500 would read "1k".
        g.drawText (f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k",
                    juce::Rectangle<float> (x + 2.0f, y0 + h - 12.0f, 30.0f, 12.0f), juce::Justification::centredLeft);
    }

    for (const int db : { -18, -12, -6, 6, 12, 18 })
    {
        const float y = yOf ((double) db);
        g.setColour (kqs::line);
        g.fillRect (x0, (float) (int) y, w, 1.0f);
        g.setColour (kqs::text4);
        g.drawText ((db > 0 ? "+" : "") + juce::String (db),
                    juce::Rectangle<float> (x0 + 2.0f, y - 11.0f, 26.0f, 11.0f), juce::Justification::centredLeft);
    }

    // 0 dB is missing from the loop above because it gets this stronger line, in the middle of the
    // symmetrical scale.
    g.setColour (alpha (kqs::text4, 0xcc));
    g.fillRect (x0, (float) (int) (y0 + h / 2.0f), w, 1.0f);
}

juce::Range<int> EqGraph::samplesFor (const juce::Graphics& g, float step, int count) const
{
    // A curve through x0 + k * step needs, for what the clip shows, only its points within a
    // stroke's reach of the clip (a mitred corner of the widest stroke reaches 4.5 px), and
    // its fill only the same columns: cut off there, its ends lie outside the clip, and
    // inside the clip it is the same line. An analyser frame so builds only what it repaints.
    constexpr float reach = 8.0f;
    const auto clip = g.getClipBounds().toFloat();
    // The range is half open. With plot.x0 = 30, step = 2 and a clip from 100 to 110, first is 31
    // (x = 92) and end is 45, so the last point is 44 (x = 118). A clip wholly beside the plot can
    // leave fewer than two points, which callers must test for.
    const int first = juce::jlimit (0, count, (int) std::floor ((clip.getX() - reach - plot.x0) / step));
    const int end = juce::jlimit (first, count, (int) std::ceil ((clip.getRight() + reach - plot.x0) / step) + 1);
    return { first, end };
}

void EqGraph::paintAnalyser (juce::Graphics& g) const
{
    // The shorter length keeps the indexing below inside both curves. Both must therefore be
    // filled even when only the output is drawn.
    const auto N = juce::jmin (inCurve.size(), outCurve.size());
    const auto [x0, y0, w, h] = plot;

    if (analyserMode > 1 || N <= 2 || ! (w > 0.0f && h > 0.0f))
        return;

    auto yA = [this] (float v) { return analyserY (v); };
    const auto shown = samplesFor (g, 1.0f, (int) N);

    // One point makes no line, and with an empty range starting at 0 the subtraction for last
    // would wrap round, as size_t is unsigned.
    if (shown.getLength() < 2)
        return;

    const auto first = (size_t) shown.getStart(), last = (size_t) shown.getEnd() - 1;

    // One point per column, leaving out those inside a level run (the floor of the scale
    // mostly): the same line with fewer corners to fill and stroke.
    auto addColumns = [&] (juce::Path& path, const std::vector<float>& curve, bool startsPath)
    {
        float previous = yA (curve[first]);

        if (startsPath)
            path.startNewSubPath (x0 + (float) first, previous);
        else
            path.lineTo (x0 + (float) first, previous);

        for (size_t j = first + 1; j <= last; ++j)
        {
            const float y = yA (curve[j]);
            // For heights 50, 50, 50, 40 the second point is dropped, the third kept because the
            // next one differs, and the fourth kept as a change. Testing j == last first also
            // stops curve[j + 1] from being read past the end.
            if (j == last || y != previous || yA (curve[j + 1]) != y)
                path.lineTo (x0 + (float) j, y);
            previous = y;
        }
    };

    juce::Path out;
    // The path starts and ends on the bottom edge so that it can be filled. The same closed path
    // is stroked, so its outline also runs down both ends and along the bottom.
    out.startNewSubPath (x0 + (float) first, y0 + h);
    addColumns (out, outCurve, false);
    out.lineTo (x0 + (float) last, y0 + h);
    out.closeSubPath();

    // Both points have x = 0, so the gradient is vertical: about 22 % opaque at the top of the
    // plot and 3 % at the bottom.
    g.setGradientFill (juce::ColourGradient (alpha (kqs::cBrand, 0x38), 0.0f, y0,
                                             alpha (kqs::cBrand, 0x08), 0.0f, y0 + h, false));
    g.fillPath (out);
    g.setColour (alpha (kqs::cBrand, 0x73));
    g.strokePath (out, juce::PathStrokeType (1.0f));

    if (analyserMode == 0)
    {
        juce::Path in;
        addColumns (in, inCurve, true);

        g.setColour (alpha (kqs::text3, 0x8c));
        g.strokePath (in, juce::PathStrokeType (1.0f));
    }
}

void EqGraph::paintBands (juce::Graphics& g, const trc::Equaliser& equaliser) const
{
    const auto [x0, y0, w, h] = plot;
    const bool active = eqActive();

    // Extents first, so that every curve lies on top of every region.
    for (int b = 0; b < 4; ++b)
    {
        const double fc = trc::bandHz (b, (double) raw (fId[b]));
        double lo, hi;

        if (b == 0 && on ("l_shelf"))
        {
            // A shelf acts from its frequency outwards, so its region runs to the end of the axis.
            lo = 20.0;
            hi = fc;
        }
        else if (b == 3 && on ("h_shelf"))
        {
            lo = fc;
            hi = 20000.0;
        }
        else
        {
            const bool outer = b == 0 || b == 3;
            // The outer bands have no Q knob and pass 0 with their high-Q switch; the inner ones
            // pass their Q knob and false.
            const double W = trc::bandWidth (b, outer ? 0.0 : (double) raw (b == 1 ? "m1q" : "m2q"),
                                             outer && on (b == 0 ? "l_hiq" : "h_hiq"));
            // Puts the edges fc * W apart with fc as their geometric mean. For fc = 1000 and W =
            // 1.5, a = 0.75 and r = 1.25, so lo = 500 and hi = 2000, whose product is fc squared.
            const double a = W / 2.0, r = std::sqrt (a * a + 1.0);
            lo = fc * (r - a);
            hi = fc * (r + a);
        }

        const float xl = juce::jlimit (x0, x0 + w, xOf (lo));
        const float xr = juce::jlimit (x0, x0 + w, xOf (hi));

        juce::Colour colour = bandColourOf (b);
        int fillAlpha = 0x09, edgeAlpha = 0x73;
        float edge = 1.0f;

        // The warning look takes precedence over the selected look, so a selected band that is out
        // of range is still drawn in the warning colour.
        if (outOfRange (b))
        {
            colour = warningColour();
            fillAlpha = 0x1a;
            edgeAlpha = 0xf2;
            edge = 1.5f;
        }
        else if (b == selectedBand)
        {
            fillAlpha = 0x12;
            edgeAlpha = 0xd9;
            edge = 1.5f;
        }

        g.setColour (alpha (colour, fillAlpha));
        g.fillRect (xl, y0, xr - xl, h);
        g.setColour (alpha (colour, edgeAlpha));
        g.fillRect (xl - edge / 2.0f, y0, edge, h);
        g.fillRect (xr - edge / 2.0f, y0, edge, h);
    }

    const float opacity = active ? 1.0f : 0.4f;
    // A width of 601 gives 301 points, the last at x0 + 600. The remaining pixel is covered when
    // the fill is closed.
    const int count = (int) std::floor (w / 2.0f) + 1;
    const auto samples = samplesFor (g, 2.0f, count);

    for (int b = 0; b < 4 && samples.getLength() >= 2; ++b)
    {
        // Such a band gets no curve, although its extent has been drawn above.
        if (! equaliser.active[b])
            continue;

        auto colour = outOfRange (b) ? warningColour() : bandColourOf (b);
        if (! kqs::darkTheme)
            colour = deepened (colour);

        const bool emphasised = b == hoverNode || b == selectedBand;
        // An inactive equaliser overrides the rest, so even a dragged band is filled faintly.
        // Otherwise dragged comes before hovered or selected.
        const int fillAlpha = ! active ? 0x1a : b == dragNode ? 0x99 : emphasised ? 0x7a : 0x4c;
        const float width = b == dragNode ? 3.0f : emphasised ? 2.4f : 1.6f;

        juce::Path fill, stroke;
        bool started = false;
        // The fill starts and ends on the 0 dB line, so it covers the area above it for a boost
        // and below it for a cut.
        fill.startNewSubPath (x0 + 2.0f * (float) samples.getStart(), y0 + h / 2.0f);

        for (int k = samples.getStart(); k < samples.getEnd(); ++k)
        {
            const float x = x0 + 2.0f * (float) k;
            // The factor is 10, not 20, because powerOf returns the squared magnitude. Its lower
            // limit of 1e-24 keeps the logarithm finite.
            const double db = 10.0 * std::log10 (powerOf (equaliser.band[b], unitCircleAt (freqAt (x))));
            const float y = juce::jlimit (y0, y0 + h, yOf (db));
            fill.lineTo (x, y);
            extend (stroke, started, x, y);
        }

        // If the last point of the whole curve is included, the fill runs on to the right edge of
        // the plot. A curve cut off by the clip ends at its own last point.
        fill.lineTo (samples.getEnd() == count ? x0 + w : x0 + 2.0f * (float) (samples.getEnd() - 1), y0 + h / 2.0f);
        fill.closeSubPath();

        g.setColour (alpha (colour, fillAlpha));
        g.fillPath (fill);
        g.setColour (colour.withAlpha (opacity));
        // samplesFor allows for the mitred corners of a 3 px stroke; a much wider one would need a
        // larger reach there.
        g.strokePath (stroke, juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void EqGraph::paintCombined (juce::Graphics& g, const trc::Equaliser& equaliser) const
{
    const auto [x0, y0, w, h] = plot;
    const bool active = eqActive();
    const bool hpfOn = on ("hpf_on"), lpfOn = on ("lpf_on");

    trc::StripSettings settings;
    settings.hpfOn = hpfOn;
    settings.lpfOn = lpfOn;
    settings.hpf = (double) raw ("hpf");
    settings.lpf = (double) raw ("lpf");

    trc::Channel channel;
    channel.setSampleRate (96000.0);
    channel.updateFilters (settings);

    juce::Path path;
    bool started = false;
    const auto samples = samplesFor (g, 1.5f, (int) std::floor (w / 1.5f) + 1);

    if (samples.getLength() < 2)
        return;

    for (int k = samples.getStart(); k < samples.getEnd(); ++k)
    {
        const float x = x0 + 1.5f * (float) k;

        // The sections' decibels add up: one logarithm of the product of their powers.
        const auto z = unitCircleAt (freqAt (x));
        // 1 is 0 dB, so with the equaliser and both filters out the curve is a flat line in the
        // middle. A +6 dB band (3.98) and a -6 dB one (0.251) multiply back to about 1.
        double power = 1.0;

        if (active)
            for (const auto& band : equaliser.band)
                power *= powerOf (band, z);

        if (hpfOn) power *= powerOf (channel.hpf, z);
        if (lpfOn) power *= powerOf (channel.lpf, z);

        // Even six sections at their lower limit give 1e-144, well within a double, so the result
        // stays finite.
        const double db = 10.0 * std::log10 (power);

        extend (path, started, x, juce::jlimit (y0, y0 + h, yOf (db)));
    }

    g.setColour (active ? kqs::text : kqs::text3);
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

void EqGraph::paintNodes (juce::Graphics& g) const
{
    // A node with its rings reaches 15 px from its centre.
    constexpr float reach = 16.0f;

    // The filter nodes come first, so a band node at the same place lies over them.
    for (const int n : { 4, 5 })
    {
        const auto p = nodeOf (n);

        if (! shown (g, p, reach))
            continue;

        const bool big = n == dragNode || n == hoverNode;
        const float s = big ? 14.0f : 11.0f;
        const auto circle = juce::Rectangle<float> (s, s).withCentre (p);

        // Filling with the well colour hides the curves behind the hollow node.
        g.setColour (kqs::well);
        g.fillEllipse (circle);
        g.setColour (alpha (kqs::section (kqs::cFilter), on (n == 4 ? "hpf_on" : "lpf_on") ? 255 : 89));
        g.drawEllipse (circle, big ? 2.2f : 1.6f);
    }

    for (int b = 0; b < 4; ++b)
    {
        const auto p = nodeOf (b);

        if (! shown (g, p, reach))
            continue;

        // At R = 8 the warning ring has a radius of 14 and a 2 px stroke, which gives the 15 px
        // stated above. The selection ring at radius 11 ends inside it, so both can show at once.
        const float R = b == dragNode || b == hoverNode ? 8.0f : 6.5f;
        const bool warn = outOfRange (b);

        g.setColour (warn ? warningColour() : bandColourOf (b));
        g.fillEllipse (juce::Rectangle<float> (2.0f * R, 2.0f * R).withCentre (p));

        if (warn)
        {
            g.setColour (alpha (warningColour(), 0x80));
            g.drawEllipse (juce::Rectangle<float> (2.0f * R + 12.0f, 2.0f * R + 12.0f).withCentre (p), 2.0f);
        }

        if (b == selectedBand)
        {
            g.setColour (kqs::text);
            g.drawEllipse (juce::Rectangle<float> (2.0f * R + 6.0f, 2.0f * R + 6.0f).withCentre (p), 1.5f);
        }
    }
}

void EqGraph::paintListenButtons (juce::Graphics& g) const
{
    if (soloBand == nullptr)
        return;

    // Read once for the loop, so a change made meanwhile cannot make two buttons look lit.
    const int listening = soloBand->load();

    for (int b = 0; b < 4; ++b)
    {
        if (! soloShown (b))
            continue;

        const auto c = soloCentre (b);

        if (! shown (g, c, 12.0f))
            continue;

        const bool lit = b == listening, hovered = b == hoverSolo;
        const auto disc = juce::Rectangle<float> (c.x - 10.0f, c.y - 10.0f, 20.0f, 20.0f);

        g.setColour (lit ? bandColourOf (b) : kqs::cardHi);
        g.fillEllipse (disc);
        g.setColour (lit ? bandColourOf (b) : hovered ? kqs::text : kqs::text3);
        g.drawEllipse (disc, hovered ? 1.6f : 1.0f);

        // Headphones: a head band and two ear cups in an 11.2 px square.
        const float s = 11.2f, left = c.x - 5.6f, top = c.y - 5.6f;
        const auto ink = lit ? kqs::well : hovered ? kqs::text : kqs::text2;

        juce::Path band;
        // Angles are in radians clockwise from the top: about 94.5 degrees to either side, so the
        // arc ends just below the horizontal, where the cups are.
        band.addCentredArc (left + 0.5f * s, top + 0.55f * s, 0.42f * s, 0.42f * s, 0.0f,
                            -1.6493361f, 1.6493361f, true);
        g.setColour (ink);
        g.strokePath (band, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.fillRoundedRectangle (left + 0.04f * s, top + 0.5f * s, 0.26f * s, 0.44f * s, 0.104f * s);
        // Mirrors the left cup: it starts at 0.70 s and ends at 0.96 s, 0.04 s from the right
        // side.
        g.fillRoundedRectangle (left + s - 0.04f * s - 0.26f * s, top + 0.5f * s, 0.26f * s, 0.44f * s, 0.104f * s);
    }
}

void EqGraph::paintBanner (juce::Graphics& g) const
{
    // The banner names the lowest out-of-range band and only counts the others.
    int first = -1, count = 0;

    for (int b = 0; b < 4; ++b)
    {
        if (outOfRange (b))
        {
            if (first < 0)
                first = b;
            ++count;
        }
    }

    if (first < 0)
        return;

    const double G = bandGain (first);
    juce::String text = juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0  TROPPO: ")) + bandNames[first] + " "
                      + signedDb (G) + " dB";

    if (presetName.isNotEmpty())
        text << " su " << presetName;

    text << "  (consigliato ";
    // The sign of the gain chooses the limit to quote, which relies on bandMax not being negative
    // and bandMin not being positive. A gain of +10 with a maximum of 8 reads "fino a +8.0".
    text << (G > 0.0 ? "fino a " + signedDb ((double) bandMax[first]) : "non oltre " + signedDb ((double) bandMin[first]));
    text << " dB)";

    // The named band is not counted again: three bands give "+2 altre bande", two give the
    // singular "+1 altra banda".
    if (count > 1)
        text << "  +" << (count - 1) << (count == 2 ? " altra banda" : " altre bande");

    const auto font = kqs::font (12.0f, true);
    const float width = juce::jmin (font.getStringWidthFloat (text) + 28.0f, plot.w - 20.0f);
    const auto box = juce::Rectangle<float> (plot.x0 + plot.w / 2.0f - width / 2.0f, plot.y0 + 18.0f, width, 24.0f);

    g.setColour (alpha (warningColour(), 0xeb));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred);
}

void EqGraph::paintTooltip (juce::Graphics& g) const
{
    const auto [x0, y0, w, h] = plot;
    // The dragged node comes first, so the tooltip stays with it whatever hoverNode holds.
    const int node = dragNode >= 0 ? dragNode : hoverNode;

    if (node < 0 || node > 5)
    {
        if (selectedBand >= 0)
        {
            // The hint sits in the top right corner: a frame elsewhere leaves it alone.
            const juce::String hint ("trascina un punto  -  rotella = Q  -  doppio clic = 0 dB");
            const auto font = kqs::font (11.0f, false);
            const auto box = juce::Rectangle<float> (x0 + 8.0f, y0 + 4.0f, juce::jmax (0.0f, w - 16.0f), juce::jmax (0.0f, h - 8.0f));
            const float width = font.getStringWidthFloat (hint) + 4.0f;
            // The text is right-aligned, so its area is measured back from the right edge of the
            // box, with a few pixels to spare on each side.
            const auto ink = juce::Rectangle<float> (box.getRight() - width, box.getY() - 2.0f, width + 2.0f, font.getHeight() + 4.0f);

            if (g.clipRegionIntersects (ink.getSmallestIntegerContainer()))
            {
                g.setColour (kqs::text4);
                g.setFont (font);
                g.drawText (hint, box, juce::Justification::topRight);
            }
        }
        return;
    }

    auto textOf = [this] (const char* id)
    {
        // An unknown identifier gives an empty text, so the rest of the tooltip still appears.
        auto* p = apvts.getParameter (id);
        return p != nullptr ? p->getCurrentValueAsText() : juce::String();
    };

    juce::String text;

    if (node < 4)
    {
        text << bandNames[node] << "  " << textOf (fId[node]) << "  -  " << textOf (gId[node]);
        if (node == 1 || node == 2)
            text << "  -  " << textOf (node == 1 ? "m1q" : "m2q");   // the Q text names itself
    }
    else
    {
        const bool hp = node == 4;
        text << (hp ? "HP " : "LP ") << textOf (hp ? "hpf" : "lpf")
             << (on (hp ? "hpf_on" : "lpf_on") ? "  -  12 dB/ott" : "  -  spento (doppio clic)");
    }

    const auto font = kqs::font (12.0f, true);
    const auto p = nodeOf (node);
    const float bw = font.getStringWidthFloat (text) + 20.0f;
    // The box goes below a node in the upper half and above one in the lower half. Its centre is
    // 28 px away and half its height is 12, which leaves 16 px, enough to clear the node's rings.
    const float centreY = p.y < y0 + h / 2.0f ? p.y + 28.0f : p.y - 28.0f;
    // With x0 = 30, w = 600 and bw = 200, a node at x = 50 would put the box at -50, so it is held
    // at 30. jmax keeps the upper limit from falling below the lower one when the text is wider
    // than the plot; the box is then cut to the plot's width.
    const float left = juce::jlimit (x0, x0 + juce::jmax (0.0f, w - bw), p.x - bw / 2.0f);
    const float top = juce::jlimit (y0, y0 + juce::jmax (0.0f, h - 24.0f), centreY - 12.0f);
    const auto box = juce::Rectangle<float> (left, top, juce::jmin (bw, w), juce::jmin (24.0f, h));

    g.setColour (kqs::cardHi);
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (kqs::track);
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setColour (kqs::text);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred);
}
