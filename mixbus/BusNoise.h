#pragma once
#include <cmath>
#include <cstdint>

/**
    The summing amplifier's white noise: standard normal values by the polar method over a
    minimal-standard Lehmer generator (next = state * 48271 mod 2^31 - 1).

    Every instance starts from the same seed and is never reseeded, so each mix bus produces
    the same noise sequence from its creation on.
*/
class BusNoise
{
public:
    /** The next standard normal value (mean 0, deviation 1). */
    inline double next() noexcept
    {
        if (hasSaved)
        {
            hasSaved = false;
            return saved;
        }

        double u, w, s;
        do
        {
            u = uniform();
            w = uniform();
            s = u * u + w * w;
        }
        while (s > 1.0 || s == 0.0);

        const double f = std::sqrt (-2.0 * std::log (s) / s);
        saved = w * f;
        hasSaved = true;
        return u * f;
    }

    /** The generator's state (for tests). */
    std::uint32_t getState() const noexcept { return state; }

private:
    static constexpr std::uint64_t modulus = 2147483647u;

    inline std::uint32_t nextRaw() noexcept
    {
        state = (std::uint32_t) (((std::uint64_t) state * 48271u) % modulus);
        return state;
    }

    // Uniform in [-1, 1) from two draws, 62 bits of resolution.
    inline double uniform() noexcept
    {
        const double a = (double) nextRaw();
        const double b = (double) nextRaw();
        constexpr double span = 2147483646.0;
        return ((a - 1.0) + (b - 1.0) * span) / (span * span) * 2.0 - 1.0;
    }

    std::uint32_t state = 12345;
    double saved = 0.0;
    bool hasSaved = false;
};
