/*
 * Converts knob positions into filter frequencies, widths and gains, and copies live parameter
 * values into StripSettings. The conversion functions keep no state and clamp the position they
 * use to 0...1. StripParameters looks parameters up by name once, in its constructor, and
 * afterwards reads them through stored atomic pointers. Tolerances take a separate route through
 * tolerances() and applyTolerances(), since fill() leaves those fields alone.
 */
#include "dsp/StripSettings.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trc
{

void applyTolerances (StripSettings& s, const Tolerances& t) noexcept
{
    for (int band = 0; band < 4; ++band)
    {
        s.eq.capTol[band] = t.capTol[band];
        s.eq.potTol[band] = t.potTol[band];
    }

    s.hpfTol = t.hpfTol;
    s.lpfTol = t.lpfTol;
}

//==============================================================================
namespace
{
    // Logarithmic interpolation across six corner points of a filter knob.
    double cornerHz (const double (&table)[6], double position) noexcept
    {
        // Position 0.5 on hpfCorners gives x = 2.5, i = 2 and t = 0.5: the geometric mean of 80
        // and 150, about 109.5 Hz. Capping i at 4 keeps table[i + 1] inside the array at position
        // 1.
        const double x = 5.0 * juce::jlimit (0.0, 1.0, position);
        const int i = std::min ((int) std::floor (x), 4);
        const double t = x - i;
        return std::exp ((1.0 - t) * std::log (table[i]) + t * std::log (table[i + 1]));
    }

    constexpr double hpfCorners[6] { 31.5, 50.0, 80.0, 150.0, 240.0, 315.0 };
    constexpr double lpfCorners[6] { 7500.0, 8000.0, 9000.0, 10000.0, 13000.0, 18000.0 };

    constexpr double twoPiTimes910 = 5717.698629533424;
    constexpr double gainScale = 6.409090909090909;
}

double hpfHz (double position) noexcept { return cornerHz (hpfCorners, position); }
double lpfHz (double position) noexcept { return cornerHz (lpfCorners, position); }

double bandCap (int band) noexcept
{
    static constexpr double caps[4] { 4.7e-7, 8.2e-8, 2e-8, 1e-8 };
    return caps[juce::jlimit (0, 3, band)];
}

// A voltage divider: a 2200 ohm pot above 270 ohms, its lower leg loaded by 910 ohms. Position 0
// gives 208.2 / 2408.2, about 0.086; position 1 leaves no upper leg and gives 1.
double bandPotRatio (double position) noexcept
{
    const double p = juce::jlimit (0.0, 1.0, position);
    const double upper = (1.0 - p) * 2200.0;
    const double lower = p * 2200.0 + 270.0;
    const double shunted = 910.0 * lower / (lower + 910.0);
    return upper > 0.0 ? shunted / (upper + shunted) : 1.0;
}

// The ratio scales the band's top frequency: band 0 runs from about 32 Hz at position 0 to about
// 372 Hz at position 1.
double bandHz (int band, double position) noexcept
{
    return bandPotRatio (position) / (twoPiTimes910 * bandCap (band));
}

double bandWidth (int band, double qPosition, bool highQ) noexcept
{
    // The outer bands ignore qPosition and have two fixed widths, about 0.48 with highQ and 1.38
    // without; the middle bands ignore highQ.
    if (band == 0 || band == 3)
    {
        const double r = highQ ? 254.04814004376368 : 4300.0;
        const double rp = 7600.0 * r / (r + 7600.0);
        return rp / (rp + 620.0) * 4300.0 / 7600.0 * 3.0;
    }

    const double q = juce::jlimit (0.0, 1.0, qPosition);
    // The width falls from about 1.78 at q = 0 to about 0.107 at q = 1; the 470 keeps the divisor
    // above zero at q = 0.
    const double rq = (1.0 - q) * 4700.0;
    return (820.0 * rq / (4700.0 * q + 470.0) + rq + 820.0) * 0.23404255319148937 / 1800.0;
}

void bandGainWeights (double position, double& boost, double& cut) noexcept
{
    const double g = juce::jlimit (0.0, 1.0, position);

    // The end stops return early because r1 or r2 would be zero there and divide k1 or k2 by zero.
    if (g >= 1.0) { boost = 1.0; cut = 0.0; return; }
    if (g <= 0.0) { boost = 0.0; cut = 1.0; return; }

    // Each leg of the 10k pot in parallel with 4k7, as conductances.
    const double r1 = (1.0 - g) * 10000.0;
    const double r2 = g * 10000.0;
    const double k1 = (r1 + 4700.0) / (4700.0 * r1);
    const double k2 = (r2 + 4700.0) / (4700.0 * r2);
    const double sum = k1 + k2 + 1e-4;
    boost = k1 / sum;
    cut = k2 / sum;
}

double bandGainDb (double position) noexcept
{
    double boost, cut;
    bandGainWeights (position, boost, cut);
    // Full boost gives 20 log10 (7.409), about +17.4 dB, full cut the negative of it, and the
    // centre 0 dB because both weights are equal.
    return 20.0 * std::log10 (std::max (1e-12, (1.0 + gainScale * boost) / (1.0 + gainScale * cut)));
}

//==============================================================================
const char* const smoothedParamIds[numSmoothedParams]
{
    "trim", "hpf", "lpf", "c_gain",
    "lf", "lg", "m1f", "m1g", "m1q", "m2f", "m2g", "m2q", "hf", "hg",
    "fader"
};

namespace
{
    // In the order of StripParameters::Index.
    const char* const parameterIds[]
    {
        "trim", "phase", "hpf_on", "hpf", "lpf_on", "lpf",
        "c_on", "c_thr", "c_pull", "c_rat", "c_fast", "c_rel", "c_gain", "link",
        "g_on", "g_thr", "g_pull", "g_range", "g_hyst", "g_rel", "g_exp", "g_fast", "g_inv", "g_key",
        "eq_on", "eq_dyn",
        "lf", "lg", "m1f", "m1g", "m2f", "m2g", "hf", "hg", "m1q", "m2q",
        "l_hiq", "l_shelf", "h_hiq", "h_shelf",
        "fader", "cut", "bypass", "ch_tol", "ch_seed"
    };
}

// A parameter missing from the tree leaves a null pointer and gets no listener, so later reads
// test for null.
StripParameters::StripParameters (juce::AudioProcessorValueTreeState& state)
    : tree (state)
{
    static_assert (std::size (parameterIds) == (size_t) numParams, "one identifier per index");

    for (int i = 0; i < numParams; ++i)
    {
        raw[i] = state.getRawParameterValue (parameterIds[i]);

        if (raw[i] != nullptr)
            state.addParameterListener (parameterIds[i], this);
    }

    // The two lists are ordered differently (m1q follows m1g in one and hg in the other), so slots
    // are matched to indices by name.
    for (int s = 0; s < numSmoothedParams; ++s)
        for (int i = 0; i < numParams; ++i)
            if (std::strcmp (parameterIds[i], smoothedParamIds[s]) == 0)
                smoothedIndex[s] = i;
}

StripParameters::~StripParameters()
{
    for (int i = 0; i < numParams; ++i)
        if (raw[i] != nullptr)
            tree.removeParameterListener (parameterIds[i], this);
}

float StripParameters::smoothedTarget (int slot) const noexcept
{
    const auto* p = raw[smoothedIndex[juce::jlimit (0, (int) numSmoothedParams - 1, slot)]];
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}

// Reads without locking, so a parameter moving meanwhile can leave old and new values side by
// side. With smoothed null every field comes from the raw parameters; otherwise the array is
// indexed by slot. A missing parameter read raw leaves the caller's value in place.
void StripParameters::fill (StripSettings& s, const float* smoothed) const noexcept
{
    auto value = [this] (int i, double& field)
    {
        if (raw[i] != nullptr)
            field = (double) raw[i]->load (std::memory_order_relaxed);
    };
    auto flag = [this] (int i, bool& field)
    {
        if (raw[i] != nullptr)
            field = raw[i]->load (std::memory_order_relaxed) > 0.5f;
    };
    auto smooth = [&] (int slot, int i, double& field)
    {
        if (smoothed != nullptr)
            field = (double) smoothed[slot];
        else
            value (i, field);
    };

    smooth (smTrim, pTrim, s.trim);
    flag (pPhase, s.phase);
    flag (pHpfOn, s.hpfOn);
    flag (pLpfOn, s.lpfOn);
    smooth (smHpf, pHpf, s.hpf);
    smooth (smLpf, pLpf, s.lpf);

    flag (pCompOn, s.compOn);
    value (pCompThr, s.compThreshold);
    value (pCompRatio, s.compRatio);
    value (pCompRelease, s.compRelease);
    smooth (smCompMakeup, pCompGain, s.compMakeup);
    flag (pCompPull, s.compPull);
    flag (pCompFast, s.compFast);

    flag (pGateOn, s.gateOn);
    value (pGateThr, s.gateThreshold);
    value (pGateRange, s.gateRange);
    value (pGateHyst, s.gateHysteresis);
    value (pGateRelease, s.gateRelease);
    flag (pGatePull, s.gatePull);
    flag (pGateFast, s.gateFast);
    flag (pGateExp, s.gateExpand);
    flag (pGateInv, s.gateInvert);
    flag (pGateKey, s.gateKey);

    flag (pLink, s.link);

    auto& eq = s.eq;
    flag (pEqOn, eq.on);
    flag (pEqDyn, eq.toSideChain);
    smooth (smLf, pLf, eq.freq[0]);
    smooth (smM1f, pM1f, eq.freq[1]);
    smooth (smM2f, pM2f, eq.freq[2]);
    smooth (smHf, pHf, eq.freq[3]);
    smooth (smLg, pLg, eq.gain[0]);
    smooth (smM1g, pM1g, eq.gain[1]);
    smooth (smM2g, pM2g, eq.gain[2]);
    smooth (smHg, pHg, eq.gain[3]);
    smooth (smM1q, pM1q, eq.q[0]);
    smooth (smM2q, pM2q, eq.q[1]);
    flag (pLHiq, eq.highQ[0]);
    flag (pHHiq, eq.highQ[1]);
    flag (pLShelf, eq.shelf[0]);
    flag (pHShelf, eq.shelf[1]);

    smooth (smFader, pFader, s.fader);
    flag (pCut, s.cut);
    flag (pBypass, s.bypass);
}

// True on a snapshot's first use, then whenever the counter has moved. Call it before fill(): a
// change arriving between the two is then reported next time, whereas the reverse order could miss
// it.
bool StripParameters::changedSince (Snapshot& last) const noexcept
{
    const auto now = changes.load (std::memory_order_acquire);
    const bool changed = ! last.valid || now != last.changes;
    last.changes = now;
    last.valid = true;
    return changed;
}

Tolerances StripParameters::tolerances() const noexcept
{
    if (raw[pTol] == nullptr)
        return {};

    const bool on = raw[pTol]->load (std::memory_order_relaxed) > 0.5f;
    const double seed = raw[pSeed] != nullptr ? (double) raw[pSeed]->load (std::memory_order_relaxed) : 0.5;
    return makeTolerances (on, seed);
}

} // namespace trc
