#pragma once
#include <algorithm>
#include <cmath>
#include "dsp/BulkMath.h"
#include "dsp/Finite.h"
#include "dsp/StripSettings.h"

namespace trc
{

/** Compressor ratio knob (0..10) to the slope, the fraction of the overshoot removed;
    interpolated in 1 - 1/ratio over the table 1, 1.25, 1.5, 2, 2.5, 3, 4, 6, 10, 20, limit. */
double ratioSlope (double position) noexcept;

/** Release knob position (0..9.9) to seconds: 30 ms .. 3 s, logarithmic; 30 ms below 0. */
double releaseSeconds (double position) noexcept;

/** One-pole coefficient for a time constant in seconds at a sample rate. */
double timeCoefficient (double seconds, double sampleRate) noexcept;

/** Compressor and gate/expander of one channel: coefficients from the settings and running state.
    The per-sample steps are inline so that the audio loop can interleave the two channels.
    Detector levels can be handed over in dB when the caller takes the logarithms in bulk. */
struct Dynamics
{
    double sampleRate = 96000.0;   ///< the oversampled rate

    // Compressor states (dB of reduction, >= 0)
    double g1 = 0.0, g2 = 0.0, g3 = 0.0;
    // Gate states
    double peak = 0.0;             ///< detector peak, linear
    double gateGain = 0.0;         ///< dB, <= 0
    bool gateOpen = true;

    // Coefficients
    double attack[9] {};
    double attackTop = 0.0;        ///< the attack at 12 dB and above, as interpolated at the top
    double fastRelease = 0.0, slowAttack = 0.0, slowRelease = 0.0, autoAttack = 0.0, autoRelease = 0.0;
    double gateDecay = 0.0, gateAttack = 0.0, gateRelease = 0.0;
    bool autoReleaseOn = false;

    // Block settings the steps read
    double compThreshold = 10.0;   ///< dBu
    double compPullDb = 0.0;       ///< 20 when pulled
    double slope = 0.0;
    double gateThreshold = -10.0;  ///< dBu, pull included
    double gateRange = 30.0, gateHysteresis = 4.0;
    bool gateExpand = false, gateInvert = false;
    double gateOpenPeak = 1.0, gateClosePeak = 1.0;   ///< detector peaks at the gate's thresholds

    /** Takes a new (oversampled) rate: clears the compressor and detector states and opens the gate. */
    void setSampleRate (double newRate) noexcept;

    /** Starts the compressor or the gate detector again from rest (as a new rate does) when a
        sample that was not finite reached its states; the other keeps its own. Once per block. */
    void recover() noexcept
    {
        if (! allFinite (g1, g2, g3))
            g1 = g2 = g3 = 0.0;

        if (! allFinite (peak, gateGain))
        {
            peak = 0.0;
            gateGain = 0.0;
            gateOpen = true;
        }
    }

    /** Recomputes the coefficients from the settings and the rate; states are untouched.
        Call once per block before the sample loop. */
    void setup (const StripSettings& settings) noexcept;

    /** Detector magnitude in dBFS as both detectors take it (floor at -240 dB). */
    static inline double levelDb (double x) noexcept
    {
        return 20.0 * std::log10 (std::max (1e-12, std::abs (x)));
    }

    /** Compressor step for one detector sample; returns the reduction in dB (>= 0). */
    inline double compress (double d) noexcept { return compressDb (levelDb (d)); }

    /** Compressor step from the detector level already in dBFS (levelDb of the sample). */
    inline double compressDb (double inDb) noexcept { return compressDb (inDb, g1, g2, g3); }

    /** compressDb on states the caller holds instead of g1, g2 and g3. A loop over a block
        keeps them in locals, where they stay in registers: the compiler leaves the members
        of a record this size in memory, which puts a store and a load on each recurrence. */
    inline double compressDb (double inDb, double& fast, double& slow, double& autoState) const noexcept
    {
        return compressToTarget (targetDb (inDb), fast, slow, autoState);
    }

    /** The compressor's static curve: the reduction it aims at for a detector level in dBFS.
        It depends on the level only, so a caller may take it for a block ahead. */
    inline double targetDb (double inDb) const noexcept
    {
        const double over = inDb + 18.0 - 2.0 + compPullDb - compThreshold;

        if (over <= -1.0) return 0.0;
        if (over >= 1.0)  return slope * over;
        return slope * ((over + 1.0) * (over + 1.0)) / 4.0;
    }

    /** The compressor's recursive part, from the target (targetDb of the level), on states
        the caller holds; returns the reduction in dB. */
    inline double compressToTarget (double target, double& fast, double& slow, double& autoState) const noexcept
    {
        // This sits on the g1 recurrence, so the two ends of the attack range, where the
        // attack is constant, skip the interpolation.
        double k = fastRelease;
        if (target > fast)
        {
            const double above = target - fast;
            k = above <= 3.0 ? attack[0] : attackAbove3 (above);   // above - 3 <= 0 exactly then
        }
        fast += (target - fast) * k;

        slow += (target - slow) * (target > slow ? slowAttack : slowRelease);

        if (autoReleaseOn)
            autoState += (target - autoState) * (target > autoState ? autoAttack : autoRelease);
        else
            autoState = 0.0;

        return std::max (fast, std::max (slow, autoState));
    }

    /** The fast path's attack for a target more than 3 dB above its state. How far it lies
        above, 3 dB ... 12 dB, as 0 ... 8, interpolates the attack table; the steps are those
        of one product: x / 9 rounded, times 8, is x times 8/9 rounded, scaling by 8 being
        exact, and clamping commutes with it. */
    inline double attackAbove3 (double above) const noexcept
    {
        const double x = (above - 3.0) * (8.0 / 9.0);

        if (! (x < 8.0))
            return attackTop;

        const int i = (int) x;
        return attack[i] + (x - i) * (attack[i + 1] - attack[i]);
    }

    /** Gate step for one sample (filtered signal or key); returns the gate gain in dB (<= 0). */
    inline double gate (double d) noexcept { return gateFromPeakDb (levelDb (gatePeak (d))); }

    /** First half of the gate step: runs the peak detector and returns its value (linear).
        It depends on the input only, so a caller may run it for a block ahead. */
    inline double gatePeak (double d) noexcept
    {
        const double a = std::abs (d);
        peak = a > peak ? a : peak * (1.0 - gateDecay);
        return peak;
    }

    /** Second half of the gate step from the detector peak itself (linear), for the gate with
        hysteresis (not the expander, which needs the level itself). The gate only compares
        the level with its two thresholds, so away from them the peak is compared with the
        thresholds' peaks instead of taking its logarithm; within a hair of the threshold in
        use the level is taken as bulk::levelDb gives it, so every decision is the one
        gateFromPeakDb would make on that level. Returns the gate gain in dB. */
    inline double gateFromPeak (double peakValue) noexcept { return gateFromPeak (peakValue, gateGain, gateOpen); }

    /** gateFromPeak on a gain and an open flag the caller holds (see compressDb). */
    inline double gateFromPeak (double peakValue, double& gain, bool& open) const noexcept
    {
        const double edge = open ? gateClosePeak : gateOpenPeak;

        // false for a peak that is not a number, which the logarithm floors
        if (! (std::abs (peakValue - edge) > edge * 1e-9))
        {
            double peakDb = peakValue;
            bulk::levelDb (&peakDb, 1);
            return gateFromPeakDb (peakDb, gain, open);
        }

        if (open) { if (peakValue < edge) open = false; }
        else      { if (peakValue >= edge) open = true; }

        return glideGate (gateTarget (open), gain);
    }

    /** Second half of the gate step from levelDb of the detector peak; returns the gate gain in dB. */
    inline double gateFromPeakDb (double peakDb) noexcept { return gateFromPeakDb (peakDb, gateGain, gateOpen); }

    /** gateFromPeakDb on a gain and an open flag the caller holds (see compressDb). */
    inline double gateFromPeakDb (double peakDb, double& gain, bool& open) const noexcept
    {
        const double level = peakDb + 18.0 - 3.01;
        const double t = gateThreshold;

        double target;
        if (gateExpand)
        {
            if (! gateInvert)
                target = -std::min (gateRange, std::max (0.0, t - level));
            else
                target = level > t ? -std::min (gateRange, level - t) : 0.0;
        }
        else
        {
            if (open) { if (level < t - gateHysteresis) open = false; }
            else      { if (level >= t) open = true; }

            target = gateTarget (open);
        }

        return glideGate (target, gain);
    }

private:
    // The gate's target gain for its open state: 0 dB when open, -range closed (swapped by invert).
    inline double gateTarget (bool open) const noexcept { return (open != gateInvert) ? 0.0 : -gateRange; }

    // Moves the gate gain toward its target: attack when opening, release when closing.
    inline double glideGate (double target, double& gain) const noexcept
    {
        gain += (target - gain) * (target > gain ? gateAttack : gateRelease);
        return gain;
    }

    // Inputs of the cached coefficient set; NaN when invalid.
    double cachedRate = std::nan (""), cachedRelease = std::nan (""), cachedGateRelease = std::nan ("");
    int cachedFlags = -1;
    double cachedGateThreshold = std::nan (""), cachedGateHysteresis = std::nan ("");
};

} // namespace trc
