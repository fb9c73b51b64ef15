#pragma once
#include <cstddef>
#include <cstdint>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif
#include "dsp/CharacterStage.h"
#include "dsp/Filters.h"

// Two-lane double arithmetic for the strip's audio path: left and right run through the same
// instructions, lane 0 and lane 1. Every operation does per lane exactly what the scalar code
// of the stages does, in the same order, so results match sample for sample.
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
   #if defined (__SSE2__)
    inline bool any (I2 mask) noexcept { return _mm_movemask_pd ((__m128d) mask) != 0; }
   #else
    inline bool any (I2 mask) noexcept { return (mask[0] | mask[1]) != 0; }
   #endif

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

        inline V2 process (V2 x) noexcept { return step (x, b0, b1, b2, a1, a2, s1, s2); }

        /** One sample of a section given by its coefficients and states. */
        static inline V2 step (V2 x, V2 b0, V2 b1, V2 b2, V2 a1, V2 a2, V2& s1, V2& s2) noexcept
        {
            const V2 y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    /** Up to four sections in series, for a loop over a whole row. The coefficients and
        states are held in arrays of locals: the compiler keeps those in registers, where it
        leaves the members of several section structs in memory and so puts a store and a load
        on every section's recursion. Construct, run process() per sample, then store(). */
    template <int N>
    struct Series
    {
        static constexpr std::size_t size = N > 0 ? (std::size_t) N : 1;
        V2 b0[size], b1[size], b2[size], a1[size], a2[size], s1[size], s2[size];

        explicit Series (Biquad* const* sections) noexcept
        {
            for (int k = 0; k < N; ++k)
            {
                b0[k] = sections[k]->b0; b1[k] = sections[k]->b1; b2[k] = sections[k]->b2;
                a1[k] = sections[k]->a1; a2[k] = sections[k]->a2;
                s1[k] = sections[k]->s1; s2[k] = sections[k]->s2;
            }
        }

        /** Writes the states back into the sections. */
        void store (Biquad* const* sections) const noexcept
        {
            for (int k = 0; k < N; ++k)
            {
                sections[k]->s1 = s1[k];
                sections[k]->s2 = s2[k];
            }
        }

        /** Biquad::process of each section in turn. */
        inline V2 process (V2 x) noexcept
        {
           #pragma GCC unroll 4
            for (int k = 0; k < N; ++k)
                x = Biquad::step (x, b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k]);

            return x;
        }
    };

    /** True when a section passes its input through exactly and holds no state, so that
        running it changes nothing and it can be skipped. */
    inline bool isIdle (const trc::Biquad& b) noexcept
    {
        return b.isIdentity() && b.s1 == 0.0 && b.s2 == 0.0;
    }

    /** The four bands of a trc::Equaliser for both channels, LF, LMF, HMF, HF in series.
        A band that passes its input exactly with cleared states on both sides is skipped, as
        the scalar equaliser skips it. Named members, not an array, so that the states can
        stay in registers through the sample loop. */
    struct Equaliser
    {
        Biquad lf, lmf, hmf, hf;
        bool runLf = false, runLmf = false, runHmf = false, runHf = false;

        void load (const trc::Equaliser& l, const trc::Equaliser* r) noexcept
        {
            const auto runs = [&] (int k) { return ! (isIdle (l.band[k]) && (r == nullptr || isIdle (r->band[k]))); };
            lf.load (l.band[0], r != nullptr ? &r->band[0] : nullptr);
            lmf.load (l.band[1], r != nullptr ? &r->band[1] : nullptr);
            hmf.load (l.band[2], r != nullptr ? &r->band[2] : nullptr);
            hf.load (l.band[3], r != nullptr ? &r->band[3] : nullptr);
            runLf = runs (0);
            runLmf = runs (1);
            runHmf = runs (2);
            runHf = runs (3);
        }

        void store (trc::Equaliser& l, trc::Equaliser* r) const noexcept
        {
            lf.store (l.band[0], r != nullptr ? &r->band[0] : nullptr);
            lmf.store (l.band[1], r != nullptr ? &r->band[1] : nullptr);
            hmf.store (l.band[2], r != nullptr ? &r->band[2] : nullptr);
            hf.store (l.band[3], r != nullptr ? &r->band[3] : nullptr);
        }

        /** The bands that run, in their order; returns how many (at most four). */
        int running (Biquad** out) noexcept
        {
            int count = 0;
            if (runLf) out[count++] = &lf;
            if (runLmf) out[count++] = &lmf;
            if (runHmf) out[count++] = &hmf;
            if (runHf) out[count++] = &hf;
            return count;
        }

        inline V2 process (V2 x) noexcept
        {
            if (runLf) x = lf.process (x);
            if (runLmf) x = lmf.process (x);
            if (runHmf) x = hmf.process (x);
            if (runHf) x = hf.process (x);
            return x;
        }
    };
}
