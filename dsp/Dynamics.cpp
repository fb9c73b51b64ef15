#include "dsp/Dynamics.h"

namespace trc
{

double ratioSlope (double position) noexcept
{
    static constexpr double ratios[11] { 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 4.0, 6.0, 10.0, 20.0, 1e9 };

    const double r = juce::jlimit (0.0, 10.0, position);
    const int i = std::min ((int) std::floor (r), 9);
    const double lo = 1.0 - 1.0 / ratios[i];
    const double hi = 1.0 - 1.0 / ratios[i + 1];
    return lo + (r - i) * (hi - lo);
}

double releaseSeconds (double position) noexcept
{
    if (position < 0.0)
        return 0.03;

    return 0.03 * std::pow (100.0, std::min (position, 9.9) / 9.9);
}

double timeCoefficient (double seconds, double fs) noexcept
{
    return 1.0 - std::exp (-1.0 / (std::max (seconds, 1e-6) * fs));
}

//==============================================================================
void Dynamics::setSampleRate (double newRate) noexcept
{
    sampleRate = newRate;
    g1 = g2 = g3 = 0.0;
    peak = 0.0;
    gateGain = 0.0;
    gateOpen = true;
    cachedRate = std::nan ("");
}

void Dynamics::setup (const StripSettings& s) noexcept
{
    compThreshold = s.compThreshold;
    compPullDb = s.compPull ? 20.0 : 0.0;
    slope = ratioSlope (s.compRatio);
    gateThreshold = s.gateThreshold - (s.gatePull ? 30.0 : 0.0);
    gateRange = s.gateRange;
    gateHysteresis = s.gateHysteresis;
    gateExpand = s.gateExpand;
    gateInvert = s.gateInvert;

    // The gate's level is the peak in dBFS + 18 - 3.01. Its thresholds lie far above the
    // logarithm's floor (-240 dBFS), so a floored peak compares with them as it is.
    // Two powers a block add up at small blocks: redone only when a threshold moved.
    if (! (gateThreshold == cachedGateThreshold && gateHysteresis == cachedGateHysteresis))
    {
        cachedGateThreshold = gateThreshold;
        cachedGateHysteresis = gateHysteresis;
        auto peakAt = [] (double level) { return std::pow (10.0, (level - 18.0 + 3.01) / 20.0); };
        gateOpenPeak = peakAt (gateThreshold);
        gateClosePeak = peakAt (gateThreshold - gateHysteresis);
    }

    // The time constants cost a couple of dozen exp/pow calls: only redo them when an input moved.
    const int flags = (s.compFast ? 1 : 0) | (s.gateFast ? 2 : 0);

    if (sampleRate == cachedRate && s.compRelease == cachedRelease
        && s.gateRelease == cachedGateRelease && flags == cachedFlags)
        return;

    cachedRate = sampleRate;
    cachedRelease = s.compRelease;
    cachedGateRelease = s.gateRelease;
    cachedFlags = flags;

    const double fs = sampleRate;
    auto coef = [fs] (double t) { return timeCoefficient (t, fs); };

    const double attackEnd = s.compFast ? 1e-4 : 1e-3;

    for (int k = 0; k < 9; ++k)
    {
        const double t = k / 8.0;
        attack[k] = coef (std::exp ((1.0 - t) * std::log (0.007) + t * std::log (attackEnd)));
    }

    attackTop = attack[7] + 1.0 * (attack[8] - attack[7]);

    const double c = s.compRelease;
    autoReleaseOn = c >= 9.9;
    const double release = autoReleaseOn ? 0.2 : releaseSeconds (c);

    fastRelease = coef (std::min (release, 0.04));
    slowAttack = coef (0.03);
    slowRelease = coef (release);
    autoAttack = coef (0.4);
    autoRelease = coef (1.8);
    gateDecay = coef (0.032);

    gateAttack = coef (s.gateFast ? 1e-4 : 1e-3);
    gateRelease = coef (releaseSeconds (std::min (s.gateRelease, 9.9)));
}

} // namespace trc
