#include "dsp/GainComputers.h"

#include "dsp/TargetClones.h"

// GCC builds each loop twice, plain and for AVX2 (KQ_TARGET_CLONES), and picks at load time:
// the wider instruction set selects in one instruction and needs no copies of registers. The
// file is built without contraction, so no product and sum are fused and both builds give the
// bits of the scalar steps.

// The compressors and gates of a strip's two channels over one block, left and right in the
// two lanes of one register: each step of trc::Dynamics, lane by lane, with the same
// operations in the same order, so the results are those of the scalar steps to the bit.
// Everything a step picks by comparing values is a selection; only what is rare (a target far
// above the fast state, a gate peak within a hair of its threshold) leaves for the scalar
// step. The loop is built once per combination of sections, so that every state stays in a
// register, and it is bound by the number of operations more than by its recurrences: each
// selection between two constants is one masked exclusive or.
namespace trc
{
namespace
{
    using pair::V2;
    using pair::I2;

    inline I2 maskOf (bool left, bool right) noexcept { return I2 { left ? -1 : 0, right ? -1 : 0 }; }

    inline I2 bits (V2 x) noexcept { return (I2) x; }

    // A choice between two constants per lane by a mask of whole lanes (all ones or zero):
    // the bits that differ between them are flipped where the mask is set.
    struct Choice
    {
        Choice (V2 whenSet, V2 otherwise) noexcept : base (otherwise), flip (bits (whenSet) ^ bits (otherwise)) {}

        inline V2 pick (I2 mask) const noexcept { return (V2) (bits (base) ^ (mask & flip)); }

        V2 base;
        I2 flip;
    };

    inline V2 both (double l, double r) noexcept { return V2 { l, r }; }

    // The coefficients of both channels, lane by lane, and the running states.
    struct PairDynamics
    {
        PairDynamics (const Dynamics& l, const Dynamics& r) noexcept
            : left (l), right (r),
              fastK (both (l.attack[0], r.attack[0]), both (l.fastRelease, r.fastRelease)),
              slowK (both (l.slowAttack, r.slowAttack), both (l.slowRelease, r.slowRelease)),
              autoK (both (l.autoAttack, r.autoAttack), both (l.autoRelease, r.autoRelease)),
              gateK (both (l.gateAttack, r.gateAttack), both (l.gateRelease, r.gateRelease)),
              edge (both (l.gateClosePeak, r.gateClosePeak), both (l.gateOpenPeak, r.gateOpenPeak)),
              gateThreshold { l.gateThreshold, r.gateThreshold }, gateRange { l.gateRange, r.gateRange },
              closed (-gateRange),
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

        // Dynamics::compressToTarget. autoRelease: when false, neither lane has it on.
        template <bool autoRelease>
        inline V2 compress (V2 target) noexcept
        {
            const V2 above = target - fast;
            V2 k = fastK.pick (target > fast);
            const I2 far = above > 3.0;

            if (__builtin_expect (pair::any (far), 0))
                k = V2 { far[0] ? left.attackAbove3 (above[0]) : k[0],
                         far[1] ? right.attackAbove3 (above[1]) : k[1] };

            fast += (target - fast) * k;
            slow += (target - slow) * slowK.pick (target > slow);

            if constexpr (autoRelease)
            {
                const V2 next = autoState + (target - autoState) * autoK.pick (target > autoState);
                autoState = (V2) (bits (next) & autoOn);
            }
            else
            {
                autoState = pair::splat (0.0);
            }

            return pair::max (fast, pair::max (slow, autoState));
        }

        // Dynamics::gateFromPeak: the gate with hysteresis from its detector peaks
        inline V2 gateFromPeak (V2 peak) noexcept
        {
            const V2 e = edge.pick (open);

            if (__builtin_expect (pair::any (! (pair::abs (peak - e) > e * 1e-9)), 0))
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
            open = peak >= e;
            return glide ((V2) (~(open ^ invert) & bits (closed)));   // 0 dB where open != invert
        }

        // Dynamics::gateFromPeakDb for the expander (expand on), from the peaks in dBFS
        inline V2 expandFromPeakDb (V2 peakDb) noexcept
        {
            const V2 level = peakDb + 18.0 - 3.01;
            const V2 t = gateThreshold;
            const V2 downward = -pair::min (gateRange, pair::max (pair::splat (0.0), t - level));
            const V2 ducking = (V2) ((level > t) & bits (-pair::min (gateRange, level - t)));
            return glide ((V2) ((invert & bits (ducking)) | (~invert & bits (downward))));
        }

        inline V2 glide (V2 target) noexcept
        {
            gain += (target - gain) * gateK.pick (target > gain);
            return gain;
        }

        const Dynamics& left;
        const Dynamics& right;
        const Choice fastK, slowK, autoK, gateK, edge;
        const V2 gateThreshold, gateRange, closed;
        const I2 autoOn, invert;
        V2 fast, slow, autoState, gain;
        I2 open;
    };

    // Dynamics::targetDb of both lanes for a detector level in dBFS, without a branch.
    struct PairTargets
    {
        PairTargets (const Dynamics& l, const Dynamics& r) noexcept
            : pull { l.compPullDb, r.compPullDb }, threshold { l.compThreshold, r.compThreshold }, slope { l.slope, r.slope } {}

        inline V2 operator() (V2 level) const noexcept
        {
            const V2 over = level + 18.0 - 2.0 + pull - threshold;
            const V2 knee = slope * ((over + 1.0) * (over + 1.0)) / 4.0;
            const V2 above = (V2) (((over >= 1.0) & bits (slope * over)) | (~(over >= 1.0) & bits (knee)));
            return (V2) (~(over <= -1.0) & bits (above));
        }

        const V2 pull, threshold, slope;
    };

    // std::max (lane 0, lane 1) in both lanes, in that order of operands.
    inline V2 larger (V2 x) noexcept
    {
        return pair::max (V2 { x[0], x[0] }, V2 { x[1], x[1] });
    }

    template <bool comp, bool gate, bool expander, bool autoRelease, bool stereo>
    KQ_TARGET_CLONES void runLoop (Dynamics& left, Dynamics* right, const V2* compLevels, const V2* gatePeaks,
                           bool linked, double makeup, V2* gainDb, V2& maxReduction, V2& minGate,
                           int numSamples) noexcept
    {
        // Copies that the stores of the gains cannot reach. A mono strip runs lane 1 on
        // silence from rest and reads 0 there.
        const Dynamics dynL = left;
        Dynamics dynR = stereo ? *right : left;
        if constexpr (! stereo)
            dynR.setSampleRate (dynR.sampleRate);

        PairDynamics d (dynL, dynR);
        const PairTargets targets (dynL, dynR);
        const I2 used = maskOf (true, stereo);
        const V2 up = pair::splat (makeup);
        V2 most = maxReduction, least = minGate;

        for (int i = 0; i < numSamples; ++i)
        {
            V2 r = pair::splat (0.0), g = pair::splat (0.0);

            if constexpr (comp)
            {
                r = d.compress<autoRelease> (targets (compLevels[i]));
                if constexpr (! stereo)
                    r = (V2) (bits (r) & used);
            }

            if constexpr (gate)
            {
                g = expander ? d.expandFromPeakDb (gatePeaks[i]) : d.gateFromPeak (gatePeaks[i]);
                if constexpr (! stereo)
                    g = (V2) (bits (g) & used);
            }

            if (stereo && linked)
            {
                r = larger (r);
                g = larger (g);
            }

            most = pair::max (most, r);
            least = pair::min (least, g);
            gainDb[i] = (g - r) + up;
        }

        d.storeInto (left, right);
        maxReduction = most;
        minGate = least;
    }

    template <bool comp, bool gate, bool expander>
    void runFor (Dynamics& left, Dynamics* right, const V2* compLevels, const V2* gatePeaks,
                           bool linked, double makeup, V2* gainDb, V2& maxReduction, V2& minGate,
                           int numSamples) noexcept
    {
        const bool autoRelease = comp && (left.autoReleaseOn || (right != nullptr && right->autoReleaseOn));
        const bool stereo = right != nullptr;

        if (stereo && autoRelease)
            runLoop<comp, gate, expander, comp, true> (left, right, compLevels, gatePeaks, linked, makeup, gainDb, maxReduction, minGate, numSamples);
        else if (stereo)
            runLoop<comp, gate, expander, false, true> (left, right, compLevels, gatePeaks, linked, makeup, gainDb, maxReduction, minGate, numSamples);
        else if (autoRelease)
            runLoop<comp, gate, expander, comp, false> (left, right, compLevels, gatePeaks, linked, makeup, gainDb, maxReduction, minGate, numSamples);
        else
            runLoop<comp, gate, expander, false, false> (left, right, compLevels, gatePeaks, linked, makeup, gainDb, maxReduction, minGate, numSamples);
    }
}

void runGainComputers (bool comp, bool gate, bool expander, Dynamics& left, Dynamics* right,
                       const pair::V2* compLevels, const pair::V2* gatePeaks, bool linked, double makeup,
                       pair::V2* gainDb, pair::V2& maxReduction, pair::V2& minGate, int numSamples) noexcept
{
    auto run = [&] (auto function) { function (left, right, compLevels, gatePeaks, linked, makeup, gainDb, maxReduction, minGate, numSamples); };

    if (comp && gate && expander)  run (runFor<true, true, true>);
    else if (comp && gate)         run (runFor<true, true, false>);
    else if (comp)                 run (runFor<true, false, false>);
    else if (gate && expander)     run (runFor<false, true, true>);
    else if (gate)                 run (runFor<false, true, false>);
}

} // namespace trc
