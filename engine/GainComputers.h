#pragma once
#include "engine/Dynamics.h"
#include "engine/PairMath.h"

// The compressors and gates of a strip's two channels over one block, left and right in the
// two lanes of one register: each step of trc::Dynamics, lane by lane, with the same
// operations in the same order, so the results are those of the scalar steps to the bit.
// Everything a step picks by comparing values is a selection; only what is rare (a target far
// above the fast state, a gate peak within a hair of its threshold) leaves for the scalar
// step. The loop keeps nothing else alive (the link, the block's extremes and the summed gain
// are left to a later pass over the rows) and is built once per combination of sections, so
// that every state stays in a register.
namespace trc
{
namespace detail
{
    using pair::V2;
    using pair::I2;

    inline I2 maskOf (bool left, bool right) noexcept { return I2 { left ? -1 : 0, right ? -1 : 0 }; }

    // mask ? a : b per lane for a mask of whole lanes (all ones or zero), as the bitwise
    // selection it is: the compiler does not know that of a mask kept in a variable.
    inline V2 select (I2 mask, V2 a, V2 b) noexcept { return (V2) ((mask & (I2) a) | (~mask & (I2) b)); }

    // The coefficients of both channels, lane by lane, and the running states.
    struct PairDynamics
    {
        PairDynamics (const Dynamics& l, const Dynamics& r) noexcept
            : left (l), right (r),
              attack0 { l.attack[0], r.attack[0] }, fastRelease { l.fastRelease, r.fastRelease },
              slowAttack { l.slowAttack, r.slowAttack }, slowRelease { l.slowRelease, r.slowRelease },
              autoAttack { l.autoAttack, r.autoAttack }, autoRelease { l.autoRelease, r.autoRelease },
              gateAttack { l.gateAttack, r.gateAttack }, gateRelease { l.gateRelease, r.gateRelease },
              gateThreshold { l.gateThreshold, r.gateThreshold }, gateRange { l.gateRange, r.gateRange },
              gateOpenPeak { l.gateOpenPeak, r.gateOpenPeak }, gateClosePeak { l.gateClosePeak, r.gateClosePeak },
              autoOn (maskOf (l.autoReleaseOn, r.autoReleaseOn)), invert (maskOf (l.gateInvert, r.gateInvert)),
              fast { l.g1, r.g1 }, slow { l.g2, r.g2 }, autoState { l.g3, r.g3 }, gain { l.gateGain, r.gateGain },
              open (maskOf (l.gateOpen, r.gateOpen))
        {
        }

        void storeInto (Dynamics& l, Dynamics* r) const noexcept
        {
            l.g1 = fast[0]; l.g2 = slow[0]; l.g3 = autoState[0]; l.gateGain = gain[0]; l.gateOpen = open[0] != 0;

            if (r != nullptr)
            {
                r->g1 = fast[1]; r->g2 = slow[1]; r->g3 = autoState[1]; r->gateGain = gain[1]; r->gateOpen = open[1] != 0;
            }
        }

        // Dynamics::compressToTarget
        inline V2 compress (V2 target) noexcept
        {
            const V2 above = target - fast;
            V2 k = target > fast ? attack0 : fastRelease;
            const I2 far = above > 3.0;

            if (__builtin_expect (pair::any (far), 0))
            {
                k = V2 { far[0] ? left.attackAbove3 (above[0]) : k[0],
                         far[1] ? right.attackAbove3 (above[1]) : k[1] };
            }

            fast += (target - fast) * k;
            slow += (target - slow) * (target > slow ? slowAttack : slowRelease);
            const V2 autoNext = autoState + (target - autoState) * (target > autoState ? autoAttack : autoRelease);
            autoState = select (autoOn, autoNext, pair::splat (0.0));
            return pair::max (fast, pair::max (slow, autoState));
        }

        // Dynamics::gateFromPeak: the gate with hysteresis from its detector peaks
        inline V2 gateFromPeak (V2 peak) noexcept
        {
            const V2 edge = select (open, gateClosePeak, gateOpenPeak);

            if (__builtin_expect (pair::any (! (pair::abs (peak - edge) > edge * 1e-9)), 0))
            {
                bool openL = open[0] != 0, openR = open[1] != 0;
                double gainL = gain[0], gainR = gain[1];
                left.gateFromPeak (peak[0], gainL, openL);
                right.gateFromPeak (peak[1], gainR, openR);
                open = maskOf (openL, openR);
                gain = V2 { gainL, gainR };
                return gain;
            }

            // Away from the edge the peak is a number: an open gate stays open unless it lies
            // below, a closed one opens when it lies at or above.
            open = peak >= edge;
            return glide (select (open ^ invert, pair::splat (0.0), -gateRange));
        }

        // Dynamics::gateFromPeakDb for the expander (expand on), from the peaks in dBFS
        inline V2 expandFromPeakDb (V2 peakDb) noexcept
        {
            const V2 level = peakDb + 18.0 - 3.01;
            const V2 t = gateThreshold;
            const V2 downward = -pair::min (gateRange, pair::max (pair::splat (0.0), t - level));
            const V2 ducking = level > t ? -pair::min (gateRange, level - t) : pair::splat (0.0);
            return glide (select (invert, ducking, downward));
        }

        inline V2 glide (V2 target) noexcept
        {
            gain += (target - gain) * (target > gain ? gateAttack : gateRelease);
            return gain;
        }

        const Dynamics& left;
        const Dynamics& right;
        const V2 attack0, fastRelease, slowAttack, slowRelease, autoAttack, autoRelease;
        const V2 gateAttack, gateRelease, gateThreshold, gateRange, gateOpenPeak, gateClosePeak;
        const I2 autoOn, invert;
        V2 fast, slow, autoState, gain;
        I2 open;
    };

    // Dynamics::targetDb of both lanes over a row, in place: it needs no state, so it runs
    // ahead of the recursion.
    inline void compressorTargets (const Dynamics& l, const Dynamics& r, V2* row, int numSamples) noexcept
    {
        const V2 pull { l.compPullDb, r.compPullDb }, threshold { l.compThreshold, r.compThreshold };
        const V2 slope { l.slope, r.slope };

        for (int i = 0; i < numSamples; ++i)
        {
            const V2 over = row[i] + 18.0 - 2.0 + pull - threshold;
            const V2 knee = slope * ((over + 1.0) * (over + 1.0)) / 4.0;
            const V2 above = over >= 1.0 ? slope * over : knee;
            row[i] = over <= -1.0 ? pair::splat (0.0) : above;
        }
    }

    template <bool comp, bool gate, bool expander, bool stereo>
    void runGainComputers (Dynamics& left, Dynamics* right, V2* compRow, V2* gateRow, int numSamples) noexcept
    {
        // Copies that the rows' stores cannot reach. A mono strip runs lane 1 on silence from
        // rest and reads 0 there.
        const Dynamics dynL = left;
        Dynamics dynR = stereo ? *right : left;
        if constexpr (! stereo)
            dynR.setSampleRate (dynR.sampleRate);

        PairDynamics d (dynL, dynR);
        const I2 used = maskOf (true, stereo);

        if constexpr (comp)
            compressorTargets (dynL, dynR, compRow, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            if constexpr (comp)
            {
                const V2 r = d.compress (compRow[i]);
                compRow[i] = stereo ? r : (V2) ((I2) r & used);
            }

            if constexpr (gate)
            {
                const V2 g = expander ? d.expandFromPeakDb (gateRow[i]) : d.gateFromPeak (gateRow[i]);
                gateRow[i] = stereo ? g : (V2) ((I2) g & used);
            }
        }

        d.storeInto (left, right);
    }

    template <bool comp, bool gate, bool expander>
    void runGainComputers (Dynamics& left, Dynamics* right, V2* compRow, V2* gateRow, int numSamples) noexcept
    {
        if (right != nullptr)
            runGainComputers<comp, gate, expander, true> (left, right, compRow, gateRow, numSamples);
        else
            runGainComputers<comp, gate, expander, false> (left, right, compRow, gateRow, numSamples);
    }
}

/** Runs the compressor (when comp) over compRow and the gate (when gate) over gateRow for
    numSamples samples of the left and right channel (right null: mono, lane 1 then reads 0).
    compRow holds the detector levels in dBFS and gets the reductions; gateRow holds the
    detector peaks, linear for the gate with hysteresis or in dBFS for the expander
    (expander: gate expand on), and gets the gate gains. A section that is off leaves its row
    and states as they were. The states are carried on in the records. */
inline void runGainComputers (bool comp, bool gate, bool expander, Dynamics& left, Dynamics* right,
                              pair::V2* compRow, pair::V2* gateRow, int numSamples) noexcept
{
    if (comp && gate && expander)  detail::runGainComputers<true, true, true> (left, right, compRow, gateRow, numSamples);
    else if (comp && gate)         detail::runGainComputers<true, true, false> (left, right, compRow, gateRow, numSamples);
    else if (comp)                 detail::runGainComputers<true, false, false> (left, right, compRow, gateRow, numSamples);
    else if (gate && expander)     detail::runGainComputers<false, true, true> (left, right, compRow, gateRow, numSamples);
    else if (gate)                 detail::runGainComputers<false, true, false> (left, right, compRow, gateRow, numSamples);
}

} // namespace trc
