#pragma once
#include <cstdint>
#include "dsp/PowerRail.h"

/**
    The owner's side of the shared power rail: every mix bus instance runs this step once per
    audio block. At most one instance owns the rail; it sums the fresh strip loads into a sag,
    publishes sag, its global drive and the live strip count, the heartbeat last. Any instance
    takes over when the owner's heartbeat is 1500 ms old or the owner released the rail.

    Everything read from the shared object is bounded before it is used: other processes may
    write anything there.
*/
struct RailOwner
{
    /** Ownership moves to another instance after this long without a heartbeat. */
    static constexpr std::uint32_t takeoverMs = 1500;
    /** A strip slot counts while its heartbeat is younger than this. */
    static constexpr std::uint32_t slotLiveMs = 500;
    /** Load of one strip that costs no sag. */
    static constexpr double referenceLoad = 0.12679145539688907;
    /** dB of sag per doubling of the load at "sag" 1 ... */
    static constexpr double sagGain = 3.0;
    /** ... up to this many dB. */
    static constexpr double sagLimitDb = 4.0;
    /** Time constants of the sag when it deepens and when it recovers. */
    static constexpr double riseSeconds = 0.015, fallSeconds = 0.25;
    /** The largest strip count the header can mean. */
    static constexpr int maxStrips = 256;

    /** What one block's step hands back to the mix bus. */
    struct Result
    {
        float sag = 0.0f;   ///< dB, the sag this instance's character stage uses
        int strips = 0;     ///< live strips published by a fresh owner, else 0
        bool owner = false; ///< whether this instance owned the rail in this block
    };

    /** One block's step: election, then the owner's sum and publication or the follower's read,
        then the live strip count. sagKnob is "sag" (0..1), globalDrive "g_drive" in dB. */
    static Result step (trc::PowerRail& rail, double sagKnob, float globalDrive,
                        int numSamples, double sampleRate) noexcept;

    /** The same with the clock readings given (for tests): election and publication at nowMs,
        the strip count read back at countNowMs. */
    static Result step (trc::PowerRail& rail, double sagKnob, float globalDrive,
                        int numSamples, double sampleRate,
                        std::uint32_t nowMs, std::uint32_t countNowMs) noexcept;

    /** The sag the owner heads for: sagGain * sagKnob dB per doubling of the total load in units
        of the reference load, counted above one unit only, limited to sagLimitDb. */
    static double targetSag (double totalLoad, double sagKnob) noexcept;

    /** The live strip count as published by a fresh owner (heartbeat at most 1499 ms old), else 0;
        bounded to 0...256. */
    static int liveStrips (const trc::PowerRail& rail, std::uint32_t nowMs) noexcept;
};
