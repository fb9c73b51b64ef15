#pragma once
#include <cstdint>

namespace trc
{

/** Start state of the strip's xorshift generator for a "ch_seed" value (0..1).
    The low bit is forced on so the state is never zero. */
inline std::uint32_t toleranceSeed (double seed) noexcept
{
    return (std::uint32_t) (std::int64_t) (seed * 4294967000.0) | 1u;
}

/** Advances the 32-bit xorshift (13, 17, 5) in place and returns the new state. */
inline std::uint32_t toleranceRng (std::uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/** Maps one generator output onto -1 .. 1. */
inline double toleranceBipolar (std::uint32_t u) noexcept
{
    return 2.0 * (double) u / 4294967295.0 - 1.0;
}

/** The strip's component tolerances: multipliers on the equaliser capacitors and gain pots and
    on the filter corners, plus a fader offset in dB. All nominal by default. */
struct Tolerances
{
    double capTol[4] { 1.0, 1.0, 1.0, 1.0 };
    double potTol[4] { 1.0, 1.0, 1.0, 1.0 };
    double hpfTol = 1.0;
    double lpfTol = 1.0;
    double faderTol = 0.0;
};

/** Draws the tolerances of a strip. Off gives the nominal circuit; on, the same seed always
    gives the same strip. Cheap enough to run every block. */
inline Tolerances makeTolerances (bool on, double seed) noexcept
{
    Tolerances t;

    if (! on)
        return t;

    auto x = toleranceSeed (seed);

    for (int i = 0; i < 8; ++i)
        toleranceRng (x);

    auto next = [&x] { return toleranceBipolar (toleranceRng (x)); };

    for (int band = 0; band < 4; ++band)
    {
        t.capTol[band] = 1.0 + 0.02 * next();
        t.potTol[band] = 1.0 + 0.015 * next();
    }

    t.hpfTol = 1.0 + 0.02 * next();
    t.lpfTol = 1.0 + 0.02 * next();
    t.faderTol = 0.1 * next();
    return t;
}

} // namespace trc
