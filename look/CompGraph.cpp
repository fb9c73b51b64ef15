/*
 * Plots output level against input level for a compressor, with the same 76 dB span on both axes.
 * paint reads the parameters through raw, turns them into a threshold and a slope, and traces the
 * curve through reduction; the dot goes through the same function, so it sits on the curve.
 * Nothing is cached between paints, so a changed parameter shows at the next repaint.
 */
#include "look/CompGraph.h"
#include "dsp/Dynamics.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    double raw (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        if (auto* v = state.getRawParameterValue (id))
            return (double) v->load();

        return 0.0;
    }

    // Gain reduction of the static curve: a 2 dB soft knee around the threshold.
    double reduction (double d, double slope)
    {
        if (d <= -1.0) return 0.0;
        if (d >= 1.0)  return slope * d;
        // Joins the two straight parts without a step or a kink: 0 at d = -1, slope at d = 1. At
        // the threshold itself (d = 0) a slope of 0.75 gives 0.1875 dB.
        return slope * (d + 1.0) * (d + 1.0) / 4.0;
    }
}

CompGraph::CompGraph (juce::AudioProcessorValueTreeState& s) : state (s) {}

CompGraph::~CompGraph() = default;

void CompGraph::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.setColour (kqs::well);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 8.0f);

    const float w = juce::jmax (W - 16.0f, 0.0f), h = juce::jmax (H - 16.0f, 0.0f);
    const float b = 8.0f + h;
    auto xOf = [w] (double L) { return 8.0f + (float) ((L + 50.0) / 76.0) * w; };
    auto yOf = [b, h] (double L) { return b - (float) ((L + 50.0) / 76.0) * h; };

    g.setColour (kqs::line);

    for (const double f : { 10.0 / 76.0, 30.0 / 76.0, 50.0 / 76.0, 70.0 / 76.0 })
    {
        // Whole pixels keep the one-pixel lines sharp: with w = 200 the first falls at 34.3 and is
        // drawn at 34. The four fractions mark -40, -20, 0 and +20 dBu.
        const auto gx = (float) (int) (8.0f + (float) f * w);
        const auto gy = (float) (int) (b - (float) f * h);

        if (h > 0.0f) g.fillRect (gx, 8.0f, 1.0f, h);
        if (w > 0.0f) g.fillRect (8.0f, gy, w, 1.0f);
    }

    g.drawLine (8.0f, b, 8.0f + w, 8.0f, 1.0f);

    const bool on = raw (state, "c_on") > 0.5;
    // c_pull lowers the threshold by 20 dB, so a c_thr of 10 acts at -10 dBu.
    const double T = raw (state, "c_thr") - (raw (state, "c_pull") > 0.5 ? 20.0 : 0.0);
    const double slope = on ? trc::ratioSlope (raw (state, "c_rat")) : 0.0;
    auto outputOf = [T, slope] (double in) { return in - reduction (in - T, slope); };

    const float tx = xOf (T);
    const float dashes[] { 3.0f, 3.0f };
    g.setColour (kqs::cComp.withAlpha ((juce::uint8) 0x80));
    g.drawDashedLine (juce::Line<float> (tx, 8.0f, tx, b), dashes, 2, 1.0f);

    juce::Path curve;

    for (int i = 0; i <= 152; ++i)
    {
        const double in = -50.0 + 0.5 * i;
        const auto p = juce::Point<float> (xOf (in), yOf (on ? outputOf (in) : in));

        if (i == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }

    g.setColour (on ? kqs::cComp : kqs::text3);
    g.strokePath (curve, juce::PathStrokeType (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (on && inputDb > -50.0f)
    {
        // Louder input is held at the right edge, +26 dBu.
        const double in = juce::jmin ((double) inputDb, 26.0);
        g.setColour (kqs::text);
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ xOf (in), yOf (outputOf (in)) }));
    }

    g.setColour (kqs::text4);
    g.setFont (kqs::font (9.5f, false));
    g.drawText ("IN dBu", juce::Rectangle<float> (8.0f, b - 11.0f, w, 11.0f), juce::Justification::centredRight, true);
}
