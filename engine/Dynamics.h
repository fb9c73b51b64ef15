#pragma once
#include <algorithm>
#include <cmath>
#include "engine/StripSettings.h"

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

    /** Takes a new (oversampled) rate: clears the compressor and detector states and opens the gate. */
    void setSampleRate (double newRate) noexcept;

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
    inline double compressDb (double inDb) noexcept
    {
        const double over = inDb + 18.0 - 2.0 + compPullDb - compThreshold;

        double target;
        if (over <= -1.0)     target = 0.0;
        else if (over >= 1.0) target = slope * over;
        else                  target = slope * ((over + 1.0) * (over + 1.0)) / 4.0;

        double k;
        if (target > g1)
        {
            // How far the target lies above the state, 3 dB ... 12 dB, as 0 ... 8. One product:
            // this sits on the g1 recurrence. (x / 9 rounded, times 8, is x times 8/9 rounded,
            // scaling by 8 being exact, and clamping commutes with it.)
            double x = (target - g1 - 3.0) * (8.0 / 9.0);
            x = x < 0.0 ? 0.0 : std::min (x, 8.0);
            const int i = std::min ((int) x, 7);
            k = attack[i] + (x - i) * (attack[i + 1] - attack[i]);
        }
        else
        {
            k = fastRelease;
        }
        g1 += (target - g1) * k;

        g2 += (target - g2) * (target > g2 ? slowAttack : slowRelease);

        if (autoReleaseOn)
            g3 += (target - g3) * (target > g3 ? autoAttack : autoRelease);
        else
            g3 = 0.0;

        return std::max (g1, std::max (g2, g3));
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

    /** Second half of the gate step from levelDb of the detector peak; returns the gate gain in dB. */
    inline double gateFromPeakDb (double peakDb) noexcept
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
            if (gateOpen) { if (level < t - gateHysteresis) gateOpen = false; }
            else          { if (level >= t) gateOpen = true; }

            target = (gateOpen != gateInvert) ? 0.0 : -gateRange;
        }

        gateGain += (target - gateGain) * (target > gateGain ? gateAttack : gateRelease);
        return gateGain;
    }

private:
    // Inputs of the cached coefficient set; NaN when invalid.
    double cachedRate = std::nan (""), cachedRelease = std::nan (""), cachedGateRelease = std::nan ("");
    int cachedFlags = -1;
};

} // namespace trc
