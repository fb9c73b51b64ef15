#include "dsp/BulkMath.h"
#include "dsp/TargetClones.h"
#include <cstdint>
#include <cstring>

// The loops below are written lane-free so that the compiler vectorises them; every branch
// is a selection. GCC builds each twice, plain and for AVX2 with FMA (KQ_TARGET_CLONES); the
// quick forms, which only the strip takes, also for AVX-512, eight values at a time
// (KQ_TARGET_CLONES_WIDER).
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

    // The logarithm's parts: a = m 2^e with m in [sqrt(1/2), sqrt(2)), and s = (m - 1) / (m + 1),
    // |s| <= 0.1716, so that ln m = 2 atanh (s), and ln a = e ln 2 + ln m.
    struct LogParts
    {
        double ed, s;
    };

    inline LogParts logParts (double a) noexcept
    {
        // Shifting the bits by those of sqrt(1/2) moves the exponent boundary there.
        constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdULL, oneBits = 0x3ff0000000000000ULL;
        const std::uint64_t u = bitsOf (a) + (oneBits - sqrtHalfBits);
        const auto e = (std::int64_t) (u >> 52) - 1023;
        const double m = fromBits ((u & 0x000fffffffffffffULL) + sqrtHalfBits);
        const double f = m - 1.0;

        // e as a double: the low mantissa bits of 1.5 * 2^52 + e (no 64-bit conversion needed).
        const double ed = fromBits ((std::uint64_t) (e + 0x4338000000000000LL)) - 6755399441055744.0;
        return { ed, f / (2.0 + f) };
    }

    inline double lnFromParts (LogParts p, double lnM) noexcept
    {
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        return p.ed * ln2Hi + (lnM + p.ed * ln2Lo);
    }

    inline double lnOfPositive (double a) noexcept
    {
        // ln m = 2s + s R (s^2) with the minimax polynomial R of degree 7 that keeps the error
        // below one unit in the last place.
        const LogParts p = logParts (a);
        const double s = p.s;
        const double z = s * s;
        const double z2 = z * z, z4 = z2 * z2;
        constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                         lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                         lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                         lg7 = 1.479819860511658591e-01;
        const double r = z * (((lg1 + z * lg2) + z2 * (lg3 + z * lg4)) + z4 * ((lg5 + z * lg6) + z2 * lg7));
        return lnFromParts (p, 2.0 * s + s * r);
    }

    inline double quickLnOfPositive (double a) noexcept
    {
        // The series of 2 atanh (s) to s^7: what it leaves out is below 2 s^9 / 9 / (1 - s^2),
        // 3e-8, or 2.6e-7 dB.
        const LogParts p = logParts (a);
        const double s = p.s;
        const double z = s * s;
        const double r = z * ((2.0 / 3.0) + z * ((2.0 / 5.0) + z * (2.0 / 7.0)));
        return lnFromParts (p, 2.0 * s + s * r);
    }

    // x = k ln2 + r, |r| <= ln2 / 2, k rounded to nearest through the 1.5 * 2^52 trick: exp (x)
    // is exp (r) scaled by 2^k, k sitting in the low bits of kShift.
    struct ExpParts
    {
        double kShift, r;
    };

    inline ExpParts expParts (double x) noexcept
    {
        constexpr double magic = 6755399441055744.0;
        const double kShift = x * 1.4426950408889634 + magic;
        const double k = kShift - magic;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        return { kShift, (x - k * ln2Hi) - k * ln2Lo };
    }

    inline double scaled (ExpParts parts, double expR) noexcept
    {
        constexpr double magic = 6755399441055744.0;
        const auto ki = (std::int64_t) (bitsOf (parts.kShift) - bitsOf (magic));
        return fromBits (bitsOf (expR) + ((std::uint64_t) ki << 52));
    }

    inline double expOf (double x) noexcept
    {
        // Taylor series of exp (r) to r^13 / 13!, below one unit in the last place for |r| <= 0.35.
        const ExpParts parts = expParts (x);
        const double r = parts.r;
        const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        const double e0 = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
        const double e1 = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
        const double e2 = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
        const double e3 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
        return scaled (parts, (e0 + r4 * e1) + r8 * (e2 + r4 * e3));
    }

    inline double quickExpOf (double x) noexcept
    {
        // Taylor series of exp (r) to r^7 / 7!: what it leaves out is below 1.04 r^8 / 8!,
        // 5.5e-9 of the value, or 4.8e-8 dB, for |r| <= 0.35.
        const ExpParts parts = expParts (x);
        const double r = parts.r;
        const double r2 = r * r, r4 = r2 * r2;
        const double e0 = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
        const double e1 = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
        return scaled (parts, e0 + r4 * e1);
    }
}

namespace
{
    constexpr double dbPerNeper = 20.0 / 2.302585092994046;
    constexpr double ln10Over20 = 2.302585092994046 / 20.0;

    // The argument of the logarithm: std::max (1e-12, |x|), not-a-number included, and an
    // infinite sample still gives a number.
    inline double logArgument (double x) noexcept
    {
        double a = x < 0.0 ? -x : x;
        a = 1e-12 < a ? a : 1e-12;
        return 1e300 < a ? 1e300 : a;
    }

    // The argument of the exponential, held within +-690 nepers.
    inline double expArgument (double db) noexcept
    {
        double x = db * ln10Over20;
        x = x < -690.0 ? -690.0 : x;
        return 690.0 < x ? 690.0 : x;
    }
}

KQ_TARGET_CLONES
void levelDb (double* data, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        data[i] = lnOfPositive (logArgument (data[i])) * dbPerNeper;
}

KQ_TARGET_CLONES
void dbToGain (double* data, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        data[i] = expOf (expArgument (data[i]));
}

KQ_TARGET_CLONES_WIDER
void quickLevelDb (double* data, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        data[i] = quickLnOfPositive (logArgument (data[i])) * dbPerNeper;
}

KQ_TARGET_CLONES_WIDER
void quickDbToGain (double* data, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        data[i] = quickExpOf (expArgument (data[i]));
}
}
