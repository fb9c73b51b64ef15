#include "dsp/BulkMath.h"
#include "dsp/TargetClones.h"
#include <cstdint>
#include <cstring>

// The loops below are written lane-free so that the compiler vectorises them; every branch
// is a selection. GCC builds each twice, plain and for AVX2 with FMA (KQ_TARGET_CLONES).
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (__clang__)
 // Comparisons may then be turned into selections; no operation here traps or sets flags
 // anyone reads, so results are unchanged.
 #pragma GCC optimize ("no-trapping-math")
#endif

namespace trc::bulk
{
namespace
{
    inline std::uint64_t bitsOf (double x) noexcept
    {
        std::uint64_t u;
        std::memcpy (&u, &x, sizeof (u));
        return u;
    }

    inline double fromBits (std::uint64_t u) noexcept
    {
        double x;
        std::memcpy (&x, &u, sizeof (x));
        return x;
    }

    inline double lnOfPositive (double a) noexcept
    {
        // a = m 2^e with m in [sqrt(1/2), sqrt(2)): shifting the bits by those of sqrt(1/2)
        // moves the exponent boundary there.
        constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdULL, oneBits = 0x3ff0000000000000ULL;
        const std::uint64_t u = bitsOf (a) + (oneBits - sqrtHalfBits);
        const auto e = (std::int64_t) (u >> 52) - 1023;
        const double m = fromBits ((u & 0x000fffffffffffffULL) + sqrtHalfBits);

        // ln m = 2 atanh (s) = 2s + s R (s^2), s = (m - 1) / (m + 1), |s| <= 0.1716, with the
        // minimax polynomial R of degree 7 that keeps the error below one unit in the last place.
        const double f = m - 1.0;
        const double s = f / (2.0 + f);
        const double z = s * s;
        const double z2 = z * z, z4 = z2 * z2;
        constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                         lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                         lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                         lg7 = 1.479819860511658591e-01;
        const double r = z * (((lg1 + z * lg2) + z2 * (lg3 + z * lg4)) + z4 * ((lg5 + z * lg6) + z2 * lg7));
        const double lnM = 2.0 * s + s * r;

        // e as a double: the low mantissa bits of 1.5 * 2^52 + e (no 64-bit conversion needed).
        const double ed = fromBits ((std::uint64_t) (e + 0x4338000000000000LL)) - 6755399441055744.0;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        return ed * ln2Hi + (lnM + ed * ln2Lo);
    }

    inline double expOf (double x) noexcept
    {
        // x = k ln2 + r, |r| <= ln2 / 2, k rounded to nearest through the 1.5 * 2^52 trick.
        constexpr double magic = 6755399441055744.0;
        const double kShift = x * 1.4426950408889634 + magic;
        const double k = kShift - magic;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        const double r = (x - k * ln2Hi) - k * ln2Lo;

        // Taylor series of exp (r) to r^13 / 13!, below one unit in the last place for |r| <= 0.35.
        const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        const double e0 = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
        const double e1 = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
        const double e2 = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
        const double e3 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
        const double p = (e0 + r4 * e1) + r8 * (e2 + r4 * e3);

        // Scale by 2^k: k sits in the low bits of kShift.
        const auto ki = (std::int64_t) (bitsOf (kShift) - bitsOf (magic));
        return fromBits (bitsOf (p) + ((std::uint64_t) ki << 52));
    }
}

KQ_TARGET_CLONES
void levelDb (double* data, int count) noexcept
{
    constexpr double dbPerNeper = 20.0 / 2.302585092994046;

    for (int i = 0; i < count; ++i)
    {
        const double x = data[i];
        double a = x < 0.0 ? -x : x;
        a = 1e-12 < a ? a : 1e-12;   // std::max (1e-12, a), not-a-number included
        a = 1e300 < a ? 1e300 : a;   // an infinite sample still gives a number
        data[i] = lnOfPositive (a) * dbPerNeper;
    }
}

KQ_TARGET_CLONES
void dbToGain (double* data, int count) noexcept
{
    constexpr double ln10Over20 = 2.302585092994046 / 20.0;

    for (int i = 0; i < count; ++i)
    {
        double x = data[i] * ln10Over20;
        x = x < -690.0 ? -690.0 : x;
        x = 690.0 < x ? 690.0 : x;
        data[i] = expOf (x);
    }
}
}
