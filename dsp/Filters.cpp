/*
 * Turns control settings into biquad coefficients once per block, for the equaliser bands, the
 * high-pass and low-pass filters and the band listen filter. Each section is written as an
 * analogue transfer function in s and handed to setAnalog, which maps it to the sampled domain.
 * Caches hold the inputs of the last computation, so an unchanged control costs a few comparisons.
 * The sample rate is not among those inputs, so a new rate has to come through setSampleRate,
 * which invalidates the caches. Coefficient updates leave the filter states alone, except when the
 * listen filter switches band or shape.
 */
#include "dsp/Filters.h"
#include <cmath>
#include <limits>

namespace trc
{

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double sqrt2 = 1.4142135623730951;
    constexpr double twoPiTimes910 = 5717.698629533424;
    constexpr double gainScale = 6.409090909090909;
    constexpr double prewarpLimit = 2.827433388230814;   // 0.9 pi
    const double invalid = std::numeric_limits<double>::quiet_NaN();
}

//==============================================================================
void Biquad::setIdentity() noexcept
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    reset();
}

void Biquad::setAnalog (double alpha2, double alpha1, double alpha0,
                        double beta2, double beta1, double beta0,
                        double omega, double fs) noexcept
{
    // Only the prewarp constant sees the clamp, so corners near Nyquist stay finite.
    const double wc = std::min (omega, prewarpLimit * fs);
    // Replaces s by c (1 - z^-1) / (1 + z^-1), with c chosen so that the digital response equals
    // the prototype's at wc. omega must be above zero, since zero makes this 0 / 0. At fs = 96000
    // the clamp sets in at 43200 Hz.
    const double c = wc / std::tan (wc / (2.0 * fs));
    const double c2 = c * c;

    const double B0 = alpha2 * c2 + alpha1 * c + alpha0;
    const double B1 = 2.0 * (alpha0 - alpha2 * c2);
    const double B2 = alpha2 * c2 - alpha1 * c + alpha0;
    const double A0 = beta2 * c2 + beta1 * c + beta0;
    const double A1 = 2.0 * (beta0 - beta2 * c2);
    const double A2 = beta2 * c2 - beta1 * c + beta0;

    // Dividing by A0 makes the leading denominator coefficient 1, which process relies on.
    b0 = B0 / A0;
    b1 = B1 / A0;
    b2 = B2 / A0;
    a1 = A1 / A0;
    a2 = A2 / A0;
}

//==============================================================================
void Equaliser::setSampleRate (double newRate) noexcept
{
    sampleRate = newRate;
    reset();
    invalidate();
}

void Equaliser::reset() noexcept
{
    for (auto& b : band)
        b.reset();
}

void Equaliser::invalidate() noexcept
{
    // NaN compares unequal even to itself, so update finds no band the same and recomputes all
    // four.
    for (auto& c : cache)
        c = { invalid, invalid, invalid, invalid, invalid, false, false };

    for (int b = 0; b < 4; ++b)
        runs[b] = true;
}

// The decision to skip a band is taken on each call, outside the cache check, because the states
// move with the audio: a band just set flat runs on until its states are exactly zero.
void Equaliser::update (const EqSettings& eq) noexcept
{
    for (int b = 0; b < 4; ++b)
    {
        const bool outer = (b == 0 || b == 3);
        const int side = b == 0 ? 0 : 1;   // LF/HF index of the switches, LMF/HMF index of Q
        // The fixed 0.0 keeps band 0 from reading q[-1].
        const double q = outer ? 0.0 : eq.q[b - 1];
        const bool highQ = outer && eq.highQ[side];
        const bool shelf = outer && eq.shelf[side];

        auto& c = cache[b];
        const bool same = c.freq == eq.freq[b] && c.gain == eq.gain[b] && c.q == q
                       && c.capTol == eq.capTol[b] && c.potTol == eq.potTol[b]
                       && c.highQ == highQ && c.shelf == shelf;

        if (! same)
        {
            c = { eq.freq[b], eq.gain[b], q, eq.capTol[b], eq.potTol[b], highQ, shelf };

            const double f = bandPotRatio (eq.freq[b]) / (twoPiTimes910 * bandCap (b));
            const double w0 = twoPi * f * eq.capTol[b];
            const double w = bandWidth (b, q, highQ);

            double boost, cut;
            bandGainWeights (eq.gain[b], boost, cut);

            const double m = eq.potTol[b] * gainScale;
            // D weights the numerator and F the denominator, so the band's gain is D / F: at w0
            // for a bell, at DC for the low shelf, towards high frequencies for the high shelf.
            // With m * boost = 1 and m * cut = 0 that is 2, about +6 dB.
            const double D = 1.0 + m * boost;
            const double F = 1.0 + m * cut;
            active[b] = std::abs (m * boost - m * cut) > 1e-9;
            const double E = w0 * w;
            const double w02 = w0 * w0;

            if (b == 0 && shelf)
                band[b].setAnalog (1.0, E, D * w02, 1.0, E, F * w02, w0, sampleRate);
            else if (b == 3 && shelf)
                band[b].setAnalog (D, E, w02, F, E, w02, w0, sampleRate);
            else
                band[b].setAnalog (1.0, D * E, w02, 1.0, F * E, w02, w0, sampleRate);
        }

        // A band that passes exactly and holds no state would leave every sample as it is.
        runs[b] = ! (band[b].isIdentity() && band[b].s1 == 0.0 && band[b].s2 == 0.0);
    }
}

//==============================================================================
void Channel::setSampleRate (double newRate) noexcept
{
    sampleRate = newRate;
    hpf.reset();
    lpf.reset();
    listenFilter.reset();
    mainEq.setSampleRate (newRate);
    sideEq.setSampleRate (newRate);
    invalidate();
}

void Channel::invalidate() noexcept
{
    hpfCache = lpfCache = hpfTolCache = lpfTolCache = invalid;
    // Listened bands are 0 to 3, so -1 matches none and forces both a reset and a recompute.
    listenBandCache = listenFreqCache = listenQCache = listenShelfCache = -1.0;
}

void Channel::updateFilters (const StripSettings& s) noexcept
{
    if (s.hpf != hpfCache || s.hpfTol != hpfTolCache)
    {
        hpfCache = s.hpf;
        hpfTolCache = s.hpfTol;
        const double w = twoPi * hpfHz (s.hpf) * s.hpfTol;
        hpf.setAnalog (1.0, 0.0, 0.0, 1.0, sqrt2 * w, w * w, w, sampleRate);
    }

    if (s.lpf != lpfCache || s.lpfTol != lpfTolCache)
    {
        lpfCache = s.lpf;
        lpfTolCache = s.lpfTol;
        const double w = twoPi * lpfHz (s.lpf) * s.lpfTol;
        lpf.setAnalog (0.0, 0.0, w * w, 1.0, sqrt2 * w, w * w, w, sampleRate);
    }

    mainEq.update (s.eq);

    // While this is off sideEq keeps its old coefficients; its own cache catches up at the next
    // update.
    if (s.eq.toSideChain)
        sideEq.update (s.eq);

    const int b = s.listenBand;

    // Also guards the array indexing below; the listen filter keeps its coefficients, states and
    // cache.
    if (b < 0 || b > 3)
        return;

    const bool shelf = (b == 0 && s.eq.shelf[0]) || (b == 3 && s.eq.shelf[1]);
    const bool outer = (b == 0 || b == 3);
    const double w = bandWidth (b, outer ? 0.0 : s.eq.q[b - 1], outer && s.eq.highQ[b == 0 ? 0 : 1]);
    const double q = 1.0 / w;
    const double f = bandPotRatio (s.eq.freq[b]) / (twoPiTimes910 * bandCap (b)) * s.eq.capTol[b];
    const double band = (double) b;
    const double shelfFlag = shelf ? 1.0 : 0.0;

    if (band == listenBandCache && f == listenFreqCache && q == listenQCache && shelfFlag == listenShelfCache)
        return;

    // States built up under another band or shape do not fit the new response, while a frequency
    // or Q move keeps them. This must come before the cache writes, which would hide the change.
    if (band != listenBandCache || shelfFlag != listenShelfCache)
        listenFilter.reset();

    listenBandCache = band;
    listenFreqCache = f;
    listenQCache = q;
    listenShelfCache = shelfFlag;

    const double w0 = twoPi * f;

    // A low shelf is heard through a low-pass, a high shelf through a high-pass and a bell through
    // a band-pass with gain 1 at w0, whatever the band's own gain.
    if (shelf && b == 0)
        listenFilter.setAnalog (0.0, 0.0, w0 * w0, 1.0, sqrt2 * w0, w0 * w0, w0, sampleRate);
    else if (shelf)
        listenFilter.setAnalog (1.0, 0.0, 0.0, 1.0, sqrt2 * w0, w0 * w0, w0, sampleRate);
    else
        listenFilter.setAnalog (0.0, w0 * w, 0.0, 1.0, w0 * w, w0 * w0, w0, sampleRate);
}

} // namespace trc
