#include "strip_editor/EqGraph.h"
#include <algorithm>
#include <cmath>
#include "dsp/StripSettings.h"
#include "look/Palette.h"
#include "strip_editor/SpectrumAnalyzer.h"

namespace
{
    constexpr double ln1000 = 6.907755278982137;
    constexpr double drawRate = 96000.0;
}

const char* const EqGraph::fId[4] { "lf", "m1f", "m2f", "hf" };
const char* const EqGraph::gId[4] { "lg", "m1g", "m2g", "hg" };
const juce::Colour EqGraph::bandColour[4] { kqs::cLF, kqs::cLMF, kqs::cHMF, kqs::cHF };

EqGraph::EqGraph (juce::AudioProcessorValueTreeState& state) : apvts (state)
{
    setOpaque (true);
}

EqGraph::~EqGraph() = default;

//==============================================================================
float EqGraph::raw (const char* id) const
{
    if (auto* v = apvts.getRawParameterValue (id))
        return v->load (std::memory_order_relaxed);

    return 0.0f;
}

bool EqGraph::eqActive() const
{
    return on ("eq_on") && ! on ("eq_dyn");
}

double EqGraph::bandGain (int band) const
{
    return trc::bandGainDb ((double) raw (gId[band]));
}

bool EqGraph::outOfRange (int band) const
{
    if (band < 0 || band > 3 || ! eqActive())
        return false;

    const double g = bandGain (band);
    return g > (double) bandMax[band] + 0.05 || g < (double) bandMin[band] - 0.05;
}

juce::Colour EqGraph::bandColourOf (int band) const
{
    return kqs::mono ? kqs::cBrand : bandColour[band];
}

juce::Colour EqGraph::warningColour() const
{
    return kqs::mono ? kqs::cBrand : kqs::cDanger;
}

EqGraph::Plot EqGraph::plotOf() const
{
    return { 10.0f, 8.0f, juce::jmax (0.0f, (float) getWidth() - 20.0f), juce::jmax (0.0f, (float) getHeight() - 16.0f) };
}

float EqGraph::xOf (double f) const
{
    return plot.x0 + plot.w * (float) (std::log (f / 20.0) / ln1000);
}

double EqGraph::freqAt (float x) const
{
    // Callers make sure the plot has a width.
    return 20.0 * std::pow (1000.0, (double) ((x - plot.x0) / plot.w));
}

float EqGraph::yOf (double db) const
{
    return plot.y0 + plot.h / 2.0f - (float) (db / 21.0) * plot.h / 2.0f;
}

//==============================================================================
juce::Point<float> EqGraph::nodeOf (int node) const
{
    if (node >= 0 && node < 4)
        return { xOf (trc::bandHz (node, (double) raw (fId[node]))), yOf (bandGain (node)) };

    const double f = node == 4 ? trc::hpfHz ((double) raw ("hpf")) : trc::lpfHz ((double) raw ("lpf"));
    return { xOf (f), plot.y0 + plot.h / 2.0f + (plot.h / 7.0f) / 2.0f };
}

EqGraph::UnitCircle EqGraph::unitCircleAt (double f)
{
    const double w = juce::MathConstants<double>::twoPi * f / drawRate;
    return { std::cos (w), std::sin (w), std::cos (2.0 * w), std::sin (2.0 * w) };
}

double EqGraph::powerOf (const trc::Biquad& s, const UnitCircle& z)
{
    // H = (b0 + b1 z + b2 z^2) / (1 + a1 z + a2 z^2) with z = e^(-jw), as squared magnitudes.
    const double nr = s.b0 + s.b1 * z.c1 + s.b2 * z.c2, ni = s.b1 * z.s1 + s.b2 * z.s2;
    const double dr = 1.0 + s.a1 * z.c1 + s.a2 * z.c2, di = s.a1 * z.s1 + s.a2 * z.s2;
    return std::max (1e-24, (nr * nr + ni * ni) / (dr * dr + di * di));
}

double EqGraph::dbOf (const trc::Biquad& s, double f)
{
    return 10.0 * std::log10 (powerOf (s, unitCircleAt (f)));
}

bool EqGraph::soloShown (int band) const
{
    return soloBand != nullptr
        && (band == selectedBand || band == dragNode || band == hoverNode || band == hoverSolo
            || band == soloBand->load());
}

juce::Point<float> EqGraph::soloCentre (int band) const
{
    const auto n = nodeOf (band);
    const float cx = n.x + 22.0f + 10.0f < plot.x0 + plot.w ? n.x + 22.0f : n.x - 22.0f;
    // A plot lower than the button keeps it at the top margin.
    const float cy = juce::jmax (plot.y0 + 10.0f, juce::jmin (n.y, plot.y0 + plot.h - 10.0f));
    return { cx, cy };
}

int EqGraph::soloHit (juce::Point<float> p) const
{
    if (soloBand == nullptr)
        return -1;

    for (int b = 0; b < 4; ++b)
    {
        if (! soloShown (b))
            continue;

        const auto c = soloCentre (b);
        if (c.x - 12.0f <= p.x && p.x < c.x + 12.0f && c.y - 12.0f <= p.y && p.y < c.y + 12.0f)
            return b;
    }

    return -1;
}

int EqGraph::nearestNode (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = 16.0f;

    for (int n = 0; n < 6; ++n)
    {
        const auto q = nodeOf (n);
        const float d = std::hypotf (p.x - q.x, p.y - q.y);

        if (d < bestDistance)
        {
            best = n;
            bestDistance = d;
        }
    }

    return best;
}

//==============================================================================
void EqGraph::resized()
{
    plot = plotOf();
    inCurve.assign ((size_t) std::floor (plot.w) + 1, -200.0f);
    outCurve = inCurve;
    shownIn.assign (inCurve.size(), analyserY (-200.0f));
    shownOut = shownIn;
    columns.clear();

    if (! (plot.w > 0.0f))
        return;

    // Column i is centred on x0 + i and reaches half a pixel to either side; the exponents
    // are formed in single precision. A column's upper edge is the next one's lower edge.
    const float x0 = plot.x0, w = plot.w;
    auto at = [x0, w] (float p) { return 20.0 * std::pow (1000.0, (double) ((p - x0) / w)); };
    columns.resize (inCurve.size());
    double lower = at (x0 - 0.5f);

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const float p = (float) i + x0;
        const double f = at (p), upper = at (p + 0.5f);
        columns[i] = { f, lower, upper, 4.5 * std::log2 (f / 1000.0) };
        lower = upper;
    }
}

juce::Rectangle<int> EqGraph::pushSpectrum (const trc::SpectrumAnalyzer& analyser, double sampleRate)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || ! (plot.w > 0.0f) || ! (plot.h > 0.0f))
        return {};

    const double binHz = sampleRate * 0.000244140625;
    const size_t N = std::min ({ inCurve.size(), outCurve.size(), columns.size() });

    auto level = [binHz] (const std::vector<float>& S, const Column& c)
    {
        const int n = (int) S.size();
        const double bl = c.fl / binHz, bh = c.fh / binHz;

        if (bh - bl < 1.0)
        {
            // A column narrower than a bin: between the two bins around its centre.
            const double q = juce::jlimit (0.0, (double) (n - 2), c.f / binHz);
            const int j = (int) q;
            const double t = q - j;
            return (double) S[(size_t) j] * (1.0 - t) + (double) S[(size_t) j + 1] * t;
        }

        double sum = 0.0;
        int count = 0;

        for (int k = (int) std::ceil (bl), last = std::min ((int) bh, n - 1); k <= last; ++k, ++count)
            sum += (double) S[(size_t) k];

        return sum / (count < 2 ? 1 : count);
    };

    auto step = [&] (std::vector<float>& curve, const std::vector<float>& S, bool fresh)
    {
        fresh = fresh && S.size() >= 2;

        for (size_t i = 0; i < N; ++i)
        {
            const float target = fresh ? (float) (10.0 * std::log10 (level (S, columns[i]) + 1e-20) + columns[i].tilt)
                                       : -200.0f;
            const float d = curve[i];
            curve[i] = d + (target - d) * (target > d ? 0.55f : 0.12f);
        }
    };

    step (inCurve, analyser.inSpectrum, analyser.inFresh);
    step (outCurve, analyser.outSpectrum, analyser.outFresh);

    return repaintMovedColumns();
}

juce::Rectangle<int> EqGraph::repaintMovedColumns()
{
    // A steady signal moves the curves by fractions of a pixel, often only around its
    // partials, while most of a curve lies still or on the floor of the scale. So the columns
    // are taken in strips, and a strip counts only when a curve drawn there moved by the
    // renderer's sub-pixel step or more since the strip was last repainted (slow drifts add
    // up until they show). Its area reaches the neighbouring columns (their segments end in
    // this strip) and past the strokes and their mitred corners, from the highest to the
    // lowest point there, then or now. The strips are repainted as one rectangle: the
    // renderer pays for each rectangle of a clip region on every path it fills, more than
    // the area saved. A curve falling to the floor is repainted until it lies there.
    const int N = (int) std::min ({ inCurve.size(), outCurve.size(), shownIn.size(), shownOut.size() });

    if (analyserMode > 1 || N <= 2)
        return {};

    constexpr int strip = 16;
    constexpr float still = 1.0f / 256.0f, reach = 3.0f;
    const bool withIn = analyserMode == 0;
    juce::Rectangle<int> all;

    for (int a = 0; a < N; a += strip)
    {
        const int b = std::min (N, a + strip);
        bool moved = false;

        for (int j = a; j < b && ! moved; ++j)
            moved = std::abs (analyserY (outCurve[(size_t) j]) - shownOut[(size_t) j]) >= still
                    || (withIn && std::abs (analyserY (inCurve[(size_t) j]) - shownIn[(size_t) j]) >= still);

        if (! moved)
            continue;

        float top = plot.y0 + plot.h, bottom = plot.y0;

        for (int j = std::max (0, a - 1); j < std::min (N, b + 1); ++j)
        {
            const auto k = (size_t) j;
            top = std::min ({ top, shownOut[k], analyserY (outCurve[k]) });
            bottom = std::max ({ bottom, shownOut[k], analyserY (outCurve[k]) });

            if (withIn)
            {
                top = std::min ({ top, shownIn[k], analyserY (inCurve[k]) });
                bottom = std::max ({ bottom, shownIn[k], analyserY (inCurve[k]) });
            }
        }

        for (int j = a; j < b; ++j)
        {
            shownOut[(size_t) j] = analyserY (outCurve[(size_t) j]);
            shownIn[(size_t) j] = analyserY (inCurve[(size_t) j]);
        }

        all = all.getUnion (juce::Rectangle<float>::leftTopRightBottom (plot.x0 + (float) a - reach, top - reach,
                                                                        plot.x0 + (float) (b - 1) + reach, bottom + reach)
                                .getSmallestIntegerContainer());
    }

    all = all.getIntersection (getLocalBounds());

    if (! all.isEmpty())
        repaint (all);

    return all;
}

float EqGraph::analyserY (float db) const
{
    return juce::jlimit (plot.y0, plot.y0 + plot.h, plot.y0 + plot.h + ((db + 96.0f) / -90.0f) * plot.h);
}
