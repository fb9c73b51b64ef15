#pragma once
#include <juce_core/juce_core.h>
#include <atomic>
#include <cmath>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// What the processors take from a block for their meters and the shared rail, on the audio
// thread: the largest |sample|, the mean square, and the peaks their readers take.
namespace trc
{

/** One pass over the channels for the largest |sample| (findPeak) and the mean square
    (sumSquares), either or both. A small block makes the framework's general search cost
    more than the search itself, so four lanes at a time without it; the squares go into
    eight running sums, so that the additions do not wait on one another (with SSE2 as
    four pairs of them, the same sums in the same order). */
template <bool findPeak, bool sumSquares>
inline void scanBlock (const float* const* channels, int numChannels, int numSamples, float& peakOut, double& meanSquareOut) noexcept
{
    float peak = 0.0f;
    double part[8] {};

    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c];
        int i = 0;
       #if defined (__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 m = _mm_setzero_ps();
        __m128d sum[4] { _mm_loadu_pd (part), _mm_loadu_pd (part + 2), _mm_loadu_pd (part + 4), _mm_loadu_pd (part + 6) };

        for (; i + 8 <= numSamples; i += 8)
        {
            const __m128 lo = _mm_loadu_ps (x + i), hi = _mm_loadu_ps (x + i + 4);

            if constexpr (findPeak)
            {
                m = _mm_max_ps (m, _mm_and_ps (lo, magnitude));
                m = _mm_max_ps (m, _mm_and_ps (hi, magnitude));
            }

            if constexpr (sumSquares)
            {
                const __m128d v[4] { _mm_cvtps_pd (lo), _mm_cvtps_pd (_mm_movehl_ps (lo, lo)),
                                     _mm_cvtps_pd (hi), _mm_cvtps_pd (_mm_movehl_ps (hi, hi)) };
                for (int k = 0; k < 4; ++k)
                    sum[k] = _mm_add_pd (sum[k], _mm_mul_pd (v[k], v[k]));
            }
        }

        if constexpr (sumSquares)
            for (int k = 0; k < 4; ++k)
                _mm_storeu_pd (part + 2 * k, sum[k]);
       #endif

        if constexpr (sumSquares)
        {
            int j = i;
            for (; j + 8 <= numSamples; j += 8)
                for (int k = 0; k < 8; ++k)
                    part[k] += (double) x[j + k] * (double) x[j + k];
            for (; j < numSamples; ++j)
                part[0] += (double) x[j] * (double) x[j];
        }

        if constexpr (findPeak)
        {
            int j = i;
           #if defined (__SSE2__)
            for (; j + 4 <= numSamples; j += 4)
                m = _mm_max_ps (m, _mm_and_ps (_mm_loadu_ps (x + j), magnitude));
            m = _mm_max_ps (m, _mm_movehl_ps (m, m));
            m = _mm_max_ss (m, _mm_shuffle_ps (m, m, 1));
            peak = juce::jmax (peak, _mm_cvtss_f32 (m));
           #endif
            for (; j < numSamples; ++j)
                peak = juce::jmax (peak, std::abs (x[j]));
        }
    }

    peakOut = peak;
    const double sum = ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
    meanSquareOut = sum / (double) (numChannels * numSamples);
}

/** The largest |sample| over the channels. */
inline float largestMagnitude (const float* const* channels, int numChannels, int numSamples) noexcept
{
    float peak;
    double unused;
    scanBlock<true, false> (channels, numChannels, numSamples, peak, unused);
    return peak;
}

/** The mean square over the channels. */
inline double meanSquare (const float* const* channels, int numChannels, int numSamples) noexcept
{
    float unused;
    double result;
    scanBlock<false, true> (channels, numChannels, numSamples, unused, result);
    return result;
}

/** Raises a peak that its reader takes with exchange (0). A plain store: a reader that took
    the old value in between finds this one, as after an exchange, and a locked instruction
    per meter costs more than the block's other bookkeeping. */
inline void raisePeak (std::atomic<float>& field, float value) noexcept
{
    if (value > field.load (std::memory_order_relaxed))
        field.store (value, std::memory_order_release);
}

} // namespace trc
