/*
 * Turns mouse events into parameter changes and into the graph's hover, drag and selection state.
 * A press goes to a listen button if one is hit, otherwise to the nearest node, which is kept in
 * dragNode. Drags convert the pointer's place into a frequency and, for a band, a gain; bisect
 * then finds the knob position that gives them. The press begins the change gestures and the
 * release ends them for the node in dragNode, so that index must not change in between.
 */
#include "strip_editor/EqGraph.h"
#include <cmath>
#include "dsp/StripSettings.h"

namespace
{
    constexpr double twoPiTimes910 = 5717.698629533424;

    /** The knob position in 0 ... 1 where an increasing law reaches the target, by 40 halvings
        (2^-40 of the knob's travel). */
    template <typename Law>
    double bisect (double target, Law&& law)
    {
        // The answer stays between lo and hi. For a target equal to law (0.3), m = 0.5 is too
        // high, so hi = 0.5; then m = 0.25 is too low, so lo = 0.25. A target outside the law's
        // range closes in on 0 or 1.
        double lo = 0.0, hi = 1.0;

        for (int step = 0; step < 40; ++step)
        {
            const double m = (lo + hi) / 2.0;
            (target > law (m) ? lo : hi) = m;
        }

        return (lo + hi) / 2.0;
    }

    juce::RangedAudioParameter* param (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        return state.getParameter (id);
    }

    void begin (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        if (auto* p = param (state, id))
            p->beginChangeGesture();
    }

    void end (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        if (auto* p = param (state, id))
            p->endChangeGesture();
    }
}

// Opens no gesture itself: callers place it between a begin and an end. An unknown identifier is
// ignored.
void EqGraph::setPlain (const char* id, double plainValue)
{
    if (auto* p = param (apvts, id))
    {
        const float v = p->convertTo0to1 ((float) plainValue);
        p->setValue (v);
        p->sendValueChangedMessageToListeners (v);
    }
}

//==============================================================================
void EqGraph::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.position;
    const int s = soloHit (pos);
    // A listen button hides any node beneath it, so the two hover states are never set together.
    const int h = s < 0 ? nearestNode (pos) : -1;

    if (h != hoverNode || s != hoverSolo)
    {
        hoverNode = h;
        hoverSolo = s;
        repaint();
    }

    setMouseCursor (s >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void EqGraph::mouseExit (const juce::MouseEvent&)
{
    hoverNode = hoverSolo = -1;
    repaint();
}

void EqGraph::mouseDown (const juce::MouseEvent& e)
{
    const int s = soloHit (e.position);

    if (s >= 0)
    {
        // soloBand is used without a null test, so soloHit must return -1 while it is null.
        // Pressing the button of the band already listened to stores -1, which ends listening.
        const int current = soloBand->load();
        soloBand->exchange (current == s ? -1 : s);

        if (s != selectedBand)
        {
            selectedBand = s;
            if (onBand)
                onBand (s);
        }

        // With no drag node, the drag and release that follow this press do nothing.
        dragNode = -1;
        repaint();
        return;
    }

    dragNode = nearestNode (e.position);

    if (dragNode < 0)
        return;

    if (dragNode >= 4)
    {
        begin (apvts, dragNode == 4 ? "hpf" : "lpf");
        return;
    }

    const int b = dragNode;

    if (b != selectedBand)
    {
        selectedBand = b;
        if (onBand)
            onBand (b);
    }

    begin (apvts, fId[b]);
    begin (apvts, gId[b]);
}

void EqGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragNode < 0)
        return;

    // Without a plot there is no position to turn into a value.
    if (plot.w > 0.0f && plot.h > 0.0f)
    {
        const float y0 = plot.y0, h = plot.h;
        const float x = e.position.x, y = e.position.y;

        if (dragNode < 4)
        {
            const int b = dragNode;
            // The top frequency is 1 / (2 pi * 910 * C) for the band's capacitor value C.
            // Comparing logarithms below keeps the order of the frequencies, so the halving still
            // sees an increasing law.
            const double fmax = 1.0 / (trc::bandCap (b) * twoPiTimes910);
            const double fmin = 0.08646232888763768 * fmax;
            const double ft = juce::jlimit (fmin, fmax, freqAt (x));
            const double lnTarget = std::log (ft);
            setPlain (fId[b], bisect (lnTarget, [fmax] (double m) { return std::log (trc::bandPotRatio (m) * fmax); }));

            // The middle of the plot is 0 dB and its top +21 dB. With y0 = 0 and h = 200, y = 50
            // gives 10.5 dB, while y = 10 gives 18.9 and is held at 17.4.
            const double gt = juce::jlimit (-17.4, 17.4, (double) ((y0 + h / 2.0f - y) / (h / 2.0f)) * 21.0);
            setPlain (gId[b], bisect (gt, [] (double m) { return trc::bandGainDb (m); }));
        }
        else
        {
            const bool hp = dragNode == 4;
            auto corner = [hp] (double m) { return hp ? trc::hpfHz (m) : trc::lpfHz (m); };
            const double ft = juce::jlimit (corner (0.0), corner (1.0), freqAt (x));
            const double lnTarget = std::log (ft);
            setPlain (hp ? "hpf" : "lpf", bisect (lnTarget, [&corner] (double m) { return std::log (corner (m)); }));
        }
    }

    repaint();
}

void EqGraph::mouseUp (const juce::MouseEvent&)
{
    if (dragNode < 0)
        return;

    if (dragNode >= 4)
    {
        end (apvts, dragNode == 4 ? "hpf" : "lpf");
    }
    else
    {
        end (apvts, fId[dragNode]);
        end (apvts, gId[dragNode]);
    }

    dragNode = -1;
    repaint();
}

void EqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int n = nearestNode (e.position);

    if (n < 0)
        return;

    if (n < 4)
    {
        begin (apvts, gId[n]);
        // The parameter holds a knob position, not decibels: 0.5 is the middle of its travel.
        setPlain (gId[n], 0.5);
        end (apvts, gId[n]);
    }
    else if (auto* p = param (apvts, n == 4 ? "hpf_on" : "lpf_on"))
    {
        p->beginChangeGesture();
        const float v = p->getValue() > 0.5f ? 0.0f : 1.0f;
        p->setValue (v);
        p->sendValueChangedMessageToListeners (v);
        p->endChangeGesture();
    }

    repaint();
}

void EqGraph::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int n = nearestNode (e.position);

    // Only the LMF and HMF nodes have a Q knob to turn; over other nodes the wheel does nothing.
    if (n != 1 && n != 2)
        return;

    const char* id = n == 1 ? "m1q" : "m2q";

    if (auto* p = param (apvts, id))
    {
        const double current = (double) p->convertFrom0to1 (p->getValue());
        // A deltaY of 0.2 moves the knob by 0.03, so 0.5 becomes 0.53.
        const double next = juce::jlimit (0.0, 1.0, current + (double) wheel.deltaY * 0.15);
        p->beginChangeGesture();
        setPlain (id, next);
        p->endChangeGesture();
        repaint();
    }
}
