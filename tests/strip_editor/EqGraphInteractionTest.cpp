// Node positions, hit tests and what the mouse does to the parameters.
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include "GraphFixture.h"
#include "dsp/StripSettings.h"

using namespace graphtest;

namespace
{
    /** Counts the change gestures the host is told about, per parameter id. */
    struct Gestures : juce::AudioProcessorListener
    {
        // Registers for the object's lifetime; the destructor unregisters, so the processor has to
        // outlive this listener.
        explicit Gestures (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~Gestures() override { processor.removeListener (this); }

        // Value changes are deliberately not counted: only the begin and end of a gesture matter
        // here.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { ++begun[idOf (i)]; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ++ended[idOf (i)]; }

        // The callbacks deliver an index, the tests name parameters by id. A parameter without an
        // id yields an empty string, which would still be counted under that key and so upset the
        // check on the number of ids.
        juce::String idOf (int index) const
        {
            if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
                return p->paramID;
            return {};
        }

        juce::AudioProcessor& processor;
        std::map<juce::String, int> begun, ended;
    };

    juce::MouseWheelDetails wheel (float deltaY)
    {
        // The braces zero the remaining fields, so the event has no horizontal movement and no
        // flags set.
        juce::MouseWheelDetails d {};
        d.deltaY = deltaY;
        return d;
    }

    const float middle = plotY + plotH / 2.0f;
}

TEST_F (Graph, NodesSitAtTheirFrequencyAndGain)
{
    // freq and gain are knob positions from 0 to 1, not Hz and dB; bandFrequency and bandGain
    // convert them for the expected point.
    struct Case { int band; float freq, gain; };
    for (const auto c : { Case { 0, 0.0f, 0.5f }, Case { 0, 1.0f, 1.0f }, Case { 1, 0.4f, 0.2f },
                          Case { 2, 0.75f, 0.9f }, Case { 3, 0.4f, 0.0f }, Case { 3, 1.0f, 0.62f } })
    {
        tree.set (EqGraph::fId[c.band], c.freq);
        tree.set (EqGraph::gId[c.band], c.gain);
        const auto n = graph.nodeOf (c.band);
        EXPECT_NEAR (n.x, xOf (bandFrequency (c.band, c.freq)), 0.01f) << c.band << " " << c.freq;
        EXPECT_NEAR (n.y, yOf (bandGain (c.gain)), 0.01f) << c.band << " " << c.gain;
    }

    // The filters sit h/14 below the 0 dB line at their corner, whatever their switch.
    struct Filter { float position; double hz; };
    // The middle position falls halfway between the 80 and 150 Hz corners. Interpolation is
    // logarithmic, giving their geometric mean, about 109.5 Hz, and not 115.
    for (const auto f : { Filter { 0.0f, 31.5 }, Filter { 0.5f, std::sqrt (80.0 * 150.0) }, Filter { 1.0f, 315.0 } })
    {
        tree.set ("hpf", f.position);
        // Off for the first position and on for the other two, so the same expected height covers
        // both states of the switch.
        tree.set ("hpf_on", f.position > 0.4f ? 1.0f : 0.0f);
        EXPECT_NEAR (graph.nodeOf (4).x, xOf (f.hz), 0.01f) << f.hz;
        // Half the plot is 21 dB, so plotH / 14 is 3 dB: the node sits where the scale reads -3
        // dB.
        EXPECT_NEAR (graph.nodeOf (4).y, middle + plotH / 14.0f, 1e-4f);
    }

    tree.set ("lpf", 0.0f);
    EXPECT_NEAR (graph.nodeOf (5).x, xOf (7500.0), 0.01f);
}

TEST_F (Graph, DraggingPinsAtTheBandsReachAndLandsUnderTheMouseWithin)
{
    // The gain network reaches +-17.4 dB (knob at 1 or 0), short of the scale's +-21 dB.
    struct Case { int band; juce::Point<float> to; double position; double gainKnob; };
    const Case cases[] {
        { 1, { -40.0f, -30.0f }, 0.0, 1.0 },         // beyond the left and top edges
        { 1, { 900.0f, 300.0f }, 1.0, 0.0 },         // beyond the right and bottom edges
        { 0, { 500.0f, middle }, 1.0, 0.5 },         // 1.1 kHz is above LF's highest 372 Hz
        { 3, { plotX, yOf (17.5) }, 0.0, 1.0 },      // just above the reach
    };

    for (const auto& c : cases)
    {
        // Each drag starts from wherever the node is now, so the second case picks LMF up in the
        // corner where the first one left it.
        drag (graph.nodeOf (c.band), c.to);
        EXPECT_NEAR (tree.get (EqGraph::fId[c.band]), c.position, 1e-6) << c.band;
        EXPECT_NEAR (tree.get (EqGraph::gId[c.band]), c.gainKnob, 1e-6) << c.band;
    }
    EXPECT_NEAR (bandGain (1.0), 17.4, 0.005);

    // Within the band's reach the node follows the mouse exactly.
    for (const auto to : { juce::Point<float> (xOf (1000.0), yOf (6.0)), juce::Point<float> (xOf (250.0), yOf (-11.3)) })
    {
        // Both targets lie inside LMF's frequency range and the 17.4 dB reach, so nothing is
        // pinned and the node has to end under the mouse.
        drag (graph.nodeOf (1), to);
        EXPECT_NEAR (graph.nodeOf (1).x, to.x, 0.02f);
        EXPECT_NEAR (graph.nodeOf (1).y, to.y, 0.02f);
    }

    // A filter follows horizontally only, within its corner table.
    tree.set ("lg", 0.8f);
    struct Filter { int node; float x; const char* id; double hz; };
    for (const auto f : { Filter { 4, xOf (150.0), "hpf", 150.0 }, Filter { 4, 2000.0f, "hpf", 315.0 },
                          Filter { 5, 0.0f, "lpf", 7500.0 }, Filter { 5, xOf (12000.0), "lpf", 12000.0 } })
    {
        // The drag ends near the top of the plot, yet only x may count: x = 2000 is far past the
        // right edge and pins the high-pass at 315 Hz.
        drag (graph.nodeOf (f.node), { f.x, 20.0f });
        // Converts with the functions from the dsp settings, so the corner checked is the one the
        // parameter stands for there and not just a position on screen.
        const double hz = f.node == 4 ? trc::hpfHz (tree.get (f.id)) : trc::lpfHz (tree.get (f.id));
        EXPECT_NEAR (hz, f.hz, f.hz * 1e-5) << f.id;
    }
    EXPECT_FLOAT_EQ (tree.get ("lg"), 0.8f) << "no band moved";
}

TEST_F (Graph, EveryEditIsOneHostGesture)
{
    // Listens from before the first edit; the edits below go through the mouse handlers and not
    // through tree.set.
    Gestures gestures (tree);

    // One drag of a band moves two parameters, m2f and m2g, and each gets its own single gesture.
    // The filter drag after it touches hpf alone.
    drag (graph.nodeOf (2), { xOf (3000.0), yOf (3.0) });
    drag (graph.nodeOf (4), { xOf (100.0), middle });
    graph.mouseDoubleClick (event (graph.nodeOf (3), 2));
    graph.mouseDoubleClick (event (graph.nodeOf (5), 2));
    graph.mouseWheelMove (event (graph.nodeOf (1)), wheel (1.0f));

    for (const char* id : { "m2f", "m2g", "hpf", "hg", "lpf_on", "m1q" })
    {
        EXPECT_EQ (gestures.begun[id], 1) << id;
        EXPECT_EQ (gestures.ended[id], 1) << id;
    }
    // The loop's lookups add no key beyond its six ids, so a larger map means that some other
    // parameter was touched as well.
    EXPECT_EQ (gestures.begun.size(), 6u);
}

TEST_F (Graph, NearestNodeWithinSixteenPixelsTiesGoToTheLowerNode)
{
    // LF and LMF overlap between 184 and 372 Hz: put LMF exactly on LF's node.
    bool placed = false;
    // A tie needs two nodes at exactly equal float coordinates. Rounding may rule that out for one
    // LF position, so further ones are tried until a match turns up.
    for (float lf = 0.8f; lf < 0.95f && ! placed; lf += 0.01f)
    {
        tree.set ("lf", lf);
        const auto target = graph.nodeOf (0);
        double lo = 0.0, hi = 1.0;
        // Bisects LMF's knob: lo stays below LF's frequency and hi at or above it, and sixty
        // halvings bring them together.
        for (int i = 0; i < 60; ++i)
            (bandFrequency (1, (lo + hi) / 2.0) < bandFrequency (0, lf) ? lo : hi) = (lo + hi) / 2.0;

        // The parameter is a float while the bisection ran in double, so eight adjacent floats are
        // tried, beginning one step below the rounded result.
        float p = std::nextafter ((float) lo, 0.0f);
        for (int k = 0; k < 8 && ! placed; ++k, p = std::nextafter (p, 1.0f))
        {
            tree.set ("m1f", p);
            placed = graph.nodeOf (1) == target;
        }
    }
    ASSERT_TRUE (placed);

    int picked = -1;
    graph.onBand = [&picked] (int b) { picked = b; };
    // Starts from another band, so that the press has to change the selection and call onBand.
    graph.selectedBand = 2;
    press (graph.nodeOf (0));
    EXPECT_EQ (graph.dragNode, 0);
    EXPECT_EQ (graph.selectedBand, 0);
    EXPECT_EQ (picked, 0);
    graph.mouseUp (event (graph.nodeOf (0)));

    // Sixteen pixels away is too far; just inside picks the node.
    const auto hf = graph.nodeOf (3);
    struct Offset { float dx, dy; int node; };
    // The distance is measured in a straight line: 11 and -11 give 15.56 and hit, 11.4 and 11.4
    // give 16.12 and miss. Exactly 16 misses too.
    for (const auto o : { Offset { 15.9f, 0.0f, 3 }, Offset { 16.0f, 0.0f, -1 }, Offset { 11.0f, -11.0f, 3 },
                          Offset { 11.4f, 11.4f, -1 } })
    {
        graph.mouseMove (event (hf + juce::Point<float> (o.dx, o.dy)));
        EXPECT_EQ (graph.hoverNode, o.node) << o.dx << ", " << o.dy;
    }
    graph.mouseExit (event ({}));
    EXPECT_EQ (graph.hoverNode, -1);
}

TEST_F (Graph, DoubleClickResetsTheGainOrSwitchesTheFilter)
{
    // Both knobs start away from the centre, so a reset that also touched the frequency would
    // show.
    tree.set ("m2f", 0.3f);
    tree.set ("m2g", 0.85f);
    graph.mouseDoubleClick (event (graph.nodeOf (2), 2));
    EXPECT_FLOAT_EQ (tree.get ("m2g"), 0.5f);
    EXPECT_FLOAT_EQ (tree.get ("m2f"), 0.3f);

    // The switch starts off, and every double click flips it: on, off, on.
    for (const bool expected : { true, false, true })
    {
        graph.mouseDoubleClick (event (graph.nodeOf (4), 2));
        EXPECT_EQ (tree.get ("hpf_on") > 0.5f, expected);
    }
    EXPECT_FLOAT_EQ (tree.get ("lpf_on"), 0.0f);

    graph.mouseDoubleClick (event ({ 300.0f, 30.0f }, 2));   // nowhere near a node
    EXPECT_FLOAT_EQ (tree.get ("hpf_on"), 1.0f);
}

TEST_F (Graph, TheWheelChangesOnlyTheMidBandsQ)
{
    // A wheel step of 1 moves Q by 0.15, in proportion to the delta: 0.5 with a delta of 0.5
    // becomes 0.575. At the ends the value is clamped, so 0.9 + 0.15 gives 1.
    struct Case { int node; float start; float delta; float m1q, m2q; };
    const Case cases[] {
        { 1, 0.5f, 1.0f, 0.65f, 0.5f },
        { 1, 0.9f, 1.0f, 1.0f, 0.5f },      // stops at 1
        { 2, 0.1f, -1.0f, 0.5f, 0.0f },     // stops at 0
        { 2, 0.5f, 0.5f, 0.5f, 0.575f },
        { 0, 0.5f, 1.0f, 0.5f, 0.5f },      // LF, HF and the filters ignore it
        { 3, 0.5f, 1.0f, 0.5f, 0.5f },
        { 4, 0.5f, 1.0f, 0.5f, 0.5f },
        { 5, 0.5f, 1.0f, 0.5f, 0.5f },
        { -1, 0.5f, 1.0f, 0.5f, 0.5f },     // no node
    };

    for (const auto& c : cases)
    {
        // Both Q values are set anew for each case, so no result carries over and a change to the
        // wrong band shows.
        tree.set ("m1q", c.node == 1 ? c.start : 0.5f);
        tree.set ("m2q", c.node == 2 ? c.start : 0.5f);
        const auto at = c.node >= 0 ? graph.nodeOf (c.node) : juce::Point<float> (300.0f, 30.0f);
        graph.mouseWheelMove (event (at), wheel (c.delta));
        EXPECT_NEAR (tree.get ("m1q"), c.m1q, 1e-6f) << c.node << " " << c.start;
        EXPECT_NEAR (tree.get ("m2q"), c.m2q, 1e-6f) << c.node << " " << c.start;
    }
}

TEST_F (Graph, ListenButtonsToggleTheListenBandAndSelectIt)
{
    std::atomic<int> listen { -1 };
    int picked = -1;
    graph.onBand = [&picked] (int b) { picked = b; };
    graph.soloBand = &listen;

    auto button = [this] (int b) { return graph.nodeOf (b) + juce::Point<float> (22.0f, 0.0f); };

    // The selected band's button exists; another band's only while its node is hovered.
    EXPECT_EQ (graph.soloHit (button (1)), 1);
    EXPECT_EQ (graph.soloHit (button (1) + juce::Point<float> (11.9f, -12.0f)), 1) << "a 24 px square";
    // The square spans 12 px either way from its centre. Its top edge, at -12, still counts as
    // inside, its right edge, at +12, does not.
    EXPECT_EQ (graph.soloHit (button (1) + juce::Point<float> (12.0f, 0.0f)), -1);
    EXPECT_EQ (graph.soloHit (button (2)), -1);

    press (button (1));
    EXPECT_EQ (listen.load(), 1);
    // A press on a button must not also start dragging the band it belongs to.
    EXPECT_EQ (graph.dragNode, -1);
    EXPECT_EQ (picked, -1) << "already selected";
    press (button (1));
    EXPECT_EQ (listen.load(), -1) << "the lit button stops listening";

    graph.mouseMove (event (graph.nodeOf (2)));
    ASSERT_EQ (graph.hoverNode, 2);
    // The button's centre is 22 px from the node, beyond the 16 px reach, so the node loses its
    // hover here; the button stays because it is itself hovered.
    graph.mouseMove (event (button (2)));
    EXPECT_EQ (graph.hoverSolo, 2);
    EXPECT_EQ (graph.hoverNode, -1);
    press (button (2));
    EXPECT_EQ (listen.load(), 2);
    EXPECT_EQ (graph.selectedBand, 2);
    EXPECT_EQ (picked, 2);

    // The band being heard keeps its button; near the right edge it sits left of the node.
    tree.set ("hf", 1.0f);
    // Band 2 is selected and the exit below clears the hover, so being listened to is the only
    // thing left that gives HF a button.
    listen = 3;
    graph.mouseExit (event ({}));
    const auto hf = graph.nodeOf (3);
    ASSERT_GT (hf.x + 32.0f, plotX + plotW);
    EXPECT_EQ (graph.soloHit (hf + juce::Point<float> (-22.0f, 0.0f)), 3);
    press (hf + juce::Point<float> (-22.0f, 0.0f));
    EXPECT_EQ (listen.load(), -1);

    // In the console there are no buttons: a press by a node drags the node.
    graph.soloBand = nullptr;
    EXPECT_EQ (graph.soloHit (button (2)), -1);
    // 10 px to the right is where the button's square would begin (22 - 12), and still within the
    // node's own reach.
    press (graph.nodeOf (2) + juce::Point<float> (10.0f, 0.0f));
    EXPECT_EQ (graph.dragNode, 2);
    graph.mouseUp (event ({}));
}

TEST_F (Graph, WarningsBeyondTheRecommendedRangeByMoreThanFiveHundredths)
{
    struct Case { int band; double gainDb; float max, min; bool eqOn, eqDyn, flagged; };
    // Each limit is tried 0.04 dB and 0.06 dB beyond, on either side of the 0.05 dB allowance. The
    // last two cases are 4 dB over and stay unflagged purely because of the switches.
    const Case cases[] {
        { 1, 8.04, 8.0f, -12.0f, true, false, false },
        { 1, 8.06, 8.0f, -12.0f, true, false, true },
        { 2, -12.04, 8.0f, -12.0f, true, false, false },
        { 2, -12.06, 8.0f, -12.0f, true, false, true },
        { 0, 3.04, 3.0f, -6.0f, true, false, false },   // a preset's own range
        { 0, 3.06, 3.0f, -6.0f, true, false, true },
        { 3, 12.0, 8.0f, -12.0f, false, false, false }, // equaliser out
        { 3, 12.0, 8.0f, -12.0f, true, true, false },   // equaliser in the side chain
    };

    for (const auto& c : cases)
    {
        tree.set ("eq_on", c.eqOn ? 1.0f : 0.0f);
        tree.set ("eq_dyn", c.eqDyn ? 1.0f : 0.0f);
        tree.set (EqGraph::gId[c.band], (float) gainPosition (c.gainDb));
        // The limits are fields of the graph, set for each case: band 0 is flagged at 3.06 dB,
        // which the +8 dB limit of the others would allow.
        graph.bandMax[c.band] = c.max;
        graph.bandMin[c.band] = c.min;
        EXPECT_EQ (graph.outOfRange (c.band), c.flagged) << c.band << " at " << c.gainDb;
    }
}

TEST_F (Graph, WithoutPlotNothingTurnsNonFinite)
{
    // Values other than the defaults, so that a drag which resets or rewrites them is noticed.
    tree.set ("m1g", 0.7f);
    tree.set ("hpf", 0.3f);

    for (const auto size : { juce::Point<int> (0, 0), juce::Point<int> (20, 250), juce::Point<int> (864, 16),
                             juce::Point<int> (5, 5) })
    {
        graph.setSize (size.x, size.y);
        for (int n = 0; n < 6; ++n)
            EXPECT_TRUE (std::isfinite (graph.nodeOf (n).x) && std::isfinite (graph.nodeOf (n).y)) << n;

        // One band and one filter, since the two are dragged differently. With no plot to convert
        // a position into a value, a drag must leave the parameters alone.
        for (int n : { 1, 4 })
            drag (graph.nodeOf (n), { 400.0f, 3.0f });

        EXPECT_FLOAT_EQ (tree.get ("m1g"), 0.7f) << size.toString();
        EXPECT_FLOAT_EQ (tree.get ("hpf"), 0.3f) << size.toString();
    }
}
