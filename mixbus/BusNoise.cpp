#include "mixbus/BusNoise.h"
#include "dsp/TargetClones.h"
#include <array>
#include <cmath>
#include <cstring>

// The value sequence must not depend on the instructions chosen: products and sums stay
// separately rounded (no fused multiply-add), as in the plain one-value-at-a-time form. (No
// square root here sees a negative argument: the build drops errno for this file, so that the
// roots can run side by side.)
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC optimize ("fp-contract=off")
#elif defined (__clang__)
 #pragma clang fp contract (off)
#endif

// Each loop is built twice, plain and for AVX2 (KQ_TARGET_CLONES). Every operation used is
// exactly rounded, so both give the same bits.

namespace
{
    constexpr std::uint64_t modulus = 2147483647u;
    constexpr std::uint64_t root = 48271u;
    constexpr int pairs = BusNoise::batchPairs;

    // x * m mod (2^31 - 1) for x, m below 2^31, without a division: 2^31 = 1 (mod 2^31 - 1),
    // so the product's high part folds onto its low 31 bits, twice.
    inline std::uint32_t modMul (std::uint32_t x, std::uint32_t m) noexcept
    {
        const std::uint64_t product = (std::uint64_t) x * m;
        const auto once = (std::uint32_t) ((product & modulus) + (product >> 31)); // below 2^32 - 1
        return (once & (std::uint32_t) modulus) + (once >> 31);                     // below 2^31 - 1
    }

    // The multipliers of one batch: draw 4k + r + 1 of the batch is the batch's seed times
    // 48271^(4k + r + 1), stored at row r, column k.
    struct Powers
    {
        std::uint32_t m[4][pairs] {};
    };

    constexpr Powers makePowers()
    {
        Powers p;
        std::uint64_t power = 1;
        for (int k = 0; k < pairs; ++k)
            for (int r = 0; r < 4; ++r)
            {
                power = power * root % modulus;
                p.m[r][k] = (std::uint32_t) power;
            }
        return p;
    }

    constexpr Powers powers = makePowers();

    // Uniform in [-1, 1) from two draws, 62 bits of resolution. The draws lie below 2^31 and
    // convert exactly.
    inline double uniform (std::uint32_t a, std::uint32_t b) noexcept
    {
        constexpr double span = 2147483646.0;
        return (((double) (std::int32_t) a - 1.0) + ((double) (std::int32_t) b - 1.0) * span) / (span * span) * 2.0 - 1.0;
    }

    // One batch of candidates from the seed: u, w and s = u^2 + w^2 of each, and whether the
    // pair lies inside the unit circle but not at its centre; returns the next seed.
    KQ_TARGET_CLONES
    std::uint32_t candidates (std::uint32_t seed, double* us, double* ws, double* ss, int* keep) noexcept
    {
        std::uint32_t d[4][pairs];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < pairs; ++k)
                d[r][k] = modMul (seed, powers.m[r][k]);

        for (int k = 0; k < pairs; ++k)
        {
            const double u = uniform (d[0][k], d[1][k]);
            const double w = uniform (d[2][k], d[3][k]);
            const double s = u * u + w * w;
            us[k] = u;
            ws[k] = w;
            ss[k] = s;
            keep[k] = (s <= 1.0) & (s != 0.0);
        }

        return d[3][pairs - 1];
    }

    // The polar transform of count accepted pairs: out[2k] = u f, out[2k + 1] = w f with
    // f = sqrt (-2 ln s / s); logs holds ln s.
    KQ_TARGET_CLONES
    void transform (const double* us, const double* ws, const double* ss, const double* logs,
                    double* out, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const double f = std::sqrt (-2.0 * logs[k] / ss[k]);
            out[2 * k] = us[k] * f;
            out[2 * k + 1] = ws[k] * f;
        }
    }
}

int BusNoise::makeBatch (double* destination, int room) noexcept
{
    alignas (32) double us[pairs], ws[pairs], ss[pairs];
    alignas (32) double keptU[pairs], keptW[pairs], keptS[pairs], logs[pairs];
    int keep[pairs];
    state = candidates (state, us, ws, ss, keep);

    // The accepted pairs, in order. Every candidate is written; an accepted one moves the
    // index on.
    int accepted = 0;
    for (int k = 0; k < pairs; ++k)
    {
        keptU[accepted] = us[k];
        keptW[accepted] = ws[k];
        keptS[accepted] = ss[k];
        accepted += keep[k];
    }

    // The library logarithm, so that the values are those of the plain form to the last bit.
    for (int k = 0; k < accepted; ++k)
        logs[k] = std::log (keptS[k]);

    // Straight to the caller when the whole batch fits, else kept for the calls to come.
    if (2 * accepted <= room)
    {
        transform (keptU, keptW, keptS, logs, destination, accepted);
        return 2 * accepted;
    }

    transform (keptU, keptW, keptS, logs, ready, accepted);
    readyStart = 0;
    readyEnd = 2 * accepted;
    return 0;
}

void BusNoise::fill (double* out, int count) noexcept
{
    while (count > 0)
    {
        if (readyStart == readyEnd)
        {
            const int written = makeBatch (out, count);
            out += written;
            count -= written;
            continue;
        }

        const int take = count < readyEnd - readyStart ? count : readyEnd - readyStart;
        std::memcpy (out, ready + readyStart, (size_t) take * sizeof (double));
        readyStart += take;
        out += take;
        count -= take;
    }
}
