#pragma once
#include <cstdint>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif
#include "engine/CharacterStage.h"
#include "engine/Filters.h"

// Two-lane double arithmetic for the strip's audio path: left and right run through the same
// instructions, lane 0 and lane 1. Every operation does per lane exactly what the scalar code
// of the stages does, in the same order, so results match sample for sample; only the
// logarithm and exponential are our own, accurate to a few units in the last place.
namespace trc::pair
{
    typedef double V2 __attribute__ ((vector_size (16), may_alias));
    typedef std::int64_t I2 __attribute__ ((vector_size (16), may_alias));
    typedef std::uint64_t U2 __attribute__ ((vector_size (16), may_alias));

    inline V2 splat (double x) noexcept { return V2 { x, x }; }

    inline V2 abs (V2 x) noexcept
    {
        return (V2) ((I2) x & I2 { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
    }

   #if defined (__SSE2__)
    // maxpd (x, y) is x > y ? x : y, so with the operands swapped it is std::max exactly,
    // not-a-number and signed zeros included; likewise minpd and std::min.
    inline V2 max (V2 a, V2 b) noexcept { return (V2) _mm_max_pd ((__m128d) b, (__m128d) a); }
    inline V2 min (V2 a, V2 b) noexcept { return (V2) _mm_min_pd ((__m128d) b, (__m128d) a); }
   #else
    /** std::max (a, b) per lane: b only where a < b. */
    inline V2 max (V2 a, V2 b) noexcept { return a < b ? b : a; }

    /** std::min (a, b) per lane: b only where b < a. */
    inline V2 min (V2 a, V2 b) noexcept { return b < a ? b : a; }
   #endif

    /** True when either lane is true. */
    inline bool any (I2 mask) noexcept { return (mask[0] | mask[1]) != 0; }

    /** trc::opampClip per lane. Signals rarely reach the knee, so the curve is only
        computed when one of the lanes does. */
    inline V2 opampClip (V2 x) noexcept
    {
        const V2 ax = abs (x);
        const I2 over = ax > detail::opampK;

        if (__builtin_expect (! any (over), 1))
            return x;

        const V2 w = min (splat (1.0), (ax - detail::opampK) / (2.0 * detail::opampSpan));
        const V2 y = min (splat (detail::opampL), detail::opampK + detail::opampSpan * (2.0 * w - w * w));
        const V2 signedY = x < 0.0 ? -y : y;
        return over ? signedY : x;
    }

    /** A trc::Biquad for both channels: the same transposed direct form II, lane by lane. */
    struct Biquad
    {
        V2 b0, b1, b2, a1, a2, s1, s2;

        /** Takes the coefficients and states of the left and right sections (right may be null:
            lane 1 then runs the left coefficients on silence). */
        void load (const trc::Biquad& l, const trc::Biquad* r) noexcept
        {
            const trc::Biquad& rr = r != nullptr ? *r : l;
            b0 = V2 { l.b0, rr.b0 };
            b1 = V2 { l.b1, rr.b1 };
            b2 = V2 { l.b2, rr.b2 };
            a1 = V2 { l.a1, rr.a1 };
            a2 = V2 { l.a2, rr.a2 };
            s1 = V2 { l.s1, r != nullptr ? r->s1 : 0.0 };
            s2 = V2 { l.s2, r != nullptr ? r->s2 : 0.0 };
        }

        /** Writes the states back. */
        void store (trc::Biquad& l, trc::Biquad* r) const noexcept
        {
            l.s1 = s1[0];
            l.s2 = s2[0];

            if (r != nullptr)
            {
                r->s1 = s1[1];
                r->s2 = s2[1];
            }
        }

        inline V2 process (V2 x) noexcept
        {
            const V2 y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    /** True when a section passes its input through exactly and holds no state, so that
        running it changes nothing and it can be skipped. */
    inline bool isIdle (const trc::Biquad& b) noexcept
    {
        return b.isIdentity() && b.s1 == 0.0 && b.s2 == 0.0;
    }

    /** 20 log10 (max (1e-12, |x|)) per lane, the detectors' level in dBFS. */
    inline V2 levelDb (V2 x) noexcept
    {
        // Largest finite input kept finite, so an infinite sample still gives a number.
        V2 a = max (splat (1e-12), abs (x));
        a = min (a, splat (1e300));

        // a = m * 2^e with m in [sqrt(1/2), sqrt(2)): shifting the bits by those of sqrt(1/2)
        // moves the exponent boundary to there.
        constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdULL, oneBits = 0x3ff0000000000000ULL;
        const U2 u = (U2) a + (oneBits - sqrtHalfBits);
        const I2 e = (I2) (u >> 52) - 1023;
        const V2 m = (V2) ((u & 0x000fffffffffffffULL) + sqrtHalfBits);

        // ln m = 2 atanh (s) = 2s + s R (s^2), s = (m - 1) / (m + 1), |s| <= 0.1716, with the
        // minimax polynomial R of degree 7 that keeps the error below one unit in the last place.
        const V2 f = m - 1.0;
        const V2 s = f / (2.0 + f);
        const V2 z = s * s;
        const V2 z2 = z * z, z4 = z2 * z2;
        constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                         lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                         lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                         lg7 = 1.479819860511658591e-01;
        const V2 r = z * (((lg1 + z * lg2) + z2 * (lg3 + z * lg4)) + z4 * ((lg5 + z * lg6) + z2 * lg7));
        const V2 lnM = 2.0 * s + s * r;

        // e as a double: the low mantissa bits of 1.5 * 2^52 + e.
        const V2 ed = (V2) (e + I2 { 0x4338000000000000LL, 0x4338000000000000LL }) - 6755399441055744.0;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        const V2 lnA = ed * ln2Hi + (lnM + ed * ln2Lo);
        return lnA * (20.0 / 2.302585092994046);
    }

    /** 10^(x / 20) per lane: a gain in dB to a factor. Arguments are held within +-6000 dB. */
    inline V2 dbToGain (V2 db) noexcept
    {
        constexpr double ln10Over20 = 2.302585092994046 / 20.0;
        V2 x = max (splat (-690.0), min (db * ln10Over20, splat (690.0)));

        // x = k ln2 + r, |r| <= ln2 / 2; k rounded to nearest through the 1.5 * 2^52 trick.
        constexpr double magic = 6755399441055744.0;
        const V2 kShift = x * 1.4426950408889634 + magic;
        const V2 k = kShift - magic;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        const V2 r = (x - k * ln2Hi) - k * ln2Lo;

        // Taylor series of exp (r) to r^13 / 13!, below one unit in the last place for |r| <= 0.35.
        // (in Estrin's scheme, so that the terms run side by side)
        const V2 r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
        const V2 e0 = (1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0));
        const V2 e1 = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
        const V2 e2 = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
        const V2 e3 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
        const V2 p = (e0 + r4 * e1) + r8 * (e2 + r4 * e3);

        // Scale by 2^k: k sits in the low bits of kShift.
        const I2 ki = (I2) kShift - (I2) splat (magic);
        return (V2) ((I2) p + (ki << 52));
    }
}
