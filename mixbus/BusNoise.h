#pragma once
#include <algorithm>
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
    /** Writes the next count standard normal values (mean 0, deviation 1) of the sequence.
        The sequence does not depend on how it is taken: one value at a time or a run at once.
        The accepted pairs of a batch are transformed together, so that the logarithms,
        divisions and square roots of neighbouring pairs overlap. */
    inline void fill (double* out, int count) noexcept
    {
        int produced = 0;
        if (hasSaved && count > 0)
        {
            out[produced++] = saved;
            hasSaved = false;
        }

        constexpr int batchPairs = 32;
        double us[batchPairs + 1], ws[batchPairs + 1], ss[batchPairs + 1];

        while (produced < count)
        {
            const int need = std::min (batchPairs, (count - produced + 1) / 2);

            // Candidates are written whether or not they are kept; a kept one moves the index on.
            int accepted = 0;
            while (accepted < need)
            {
                const std::uint64_t x = state;
                const auto a = modMul (x, multiplier1);
                const auto b = modMul (x, multiplier2);
                const auto c = modMul (x, multiplier3);
                state = (std::uint32_t) modMul (x, multiplier4);

                const double u = uniform ((double) a, (double) b);
                const double w = uniform ((double) c, (double) state);
                const double s = u * u + w * w;
                us[accepted] = u;
                ws[accepted] = w;
                ss[accepted] = s;
                accepted += (s <= 1.0 && s != 0.0) ? 1 : 0;
            }

            // The transforms of the batch do not depend on one another.
            double fs[batchPairs];
            for (int k = 0; k < accepted; ++k)
                fs[k] = std::sqrt (-2.0 * std::log (ss[k]) / ss[k]);

            const int whole = std::min (accepted, (count - produced) / 2);
            for (int k = 0; k < whole; ++k)
            {
                out[produced + 2 * k] = us[k] * fs[k];
                out[produced + 2 * k + 1] = ws[k] * fs[k];
            }
            produced += 2 * whole;

            // An odd count ends on the first half of a pair; the second waits for the next call.
            if (whole < accepted)
            {
                out[produced++] = us[whole] * fs[whole];
                saved = ws[whole] * fs[whole];
                hasSaved = true;
            }
        }
    }

    /** The generator's state (for tests). */
    std::uint32_t getState() const noexcept { return state; }

private:
    static constexpr std::uint64_t modulus = 2147483647u;
    // 48271^k mod (2^31 - 1) for k = 1 ... 4.
    static constexpr std::uint64_t multiplier1 = 48271u, multiplier2 = 182605794u,
                                   multiplier3 = 1291394886u, multiplier4 = 1914720637u;

    // x * m mod (2^31 - 1) for x, m below 2^31, without a division: the product's high part
    // folds back onto the low 31 bits because 2^31 = 1 (mod 2^31 - 1).
    static inline std::uint64_t modMul (std::uint64_t x, std::uint64_t m) noexcept
    {
        const std::uint64_t product = x * m;
        const std::uint64_t folded = (product & modulus) + (product >> 31);
        return folded >= modulus ? folded - modulus : folded;
    }

    // Uniform in [-1, 1) from two draws, 62 bits of resolution.
    static inline double uniform (double a, double b) noexcept
    {
        constexpr double span = 2147483646.0;
        return ((a - 1.0) + (b - 1.0) * span) / (span * span) * 2.0 - 1.0;
    }

    std::uint32_t state = 12345;
    double saved = 0.0;
    bool hasSaved = false;
};
