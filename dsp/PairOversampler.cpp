#include "dsp/PairOversampler.h"
#include <cmath>

// Products and sums stay separately rounded, as in juce::dsp::Oversampling.
#if defined (__GNUC__) && ! defined (__clang__)
 #pragma GCC optimize ("fp-contract=off")
#elif defined (__clang__)
 #pragma clang fp contract (off)
#endif

namespace trc
{

namespace
{
    using F4 = PairOversampler::F4;
    using Path = PairOversampler::Path;

    // The direct path's extra section writes lanes 0 and 1 only.
    inline F4 lowFromHighFrom (F4 low, F4 high) noexcept
    {
        typedef int I4 __attribute__ ((vector_size (16)));
        return __builtin_shuffle (low, high, I4 { 0, 1, 6, 7 });
    }

    // One all-pass section per lane, as the framework writes it.
    inline F4 section (F4 in, F4 alpha, F4& state) noexcept
    {
        const F4 out = alpha * in + state;
        state = in - alpha * out;
        return out;
    }

    // Sections of a path: fixed counts unroll with the states in registers; 0 takes the count
    // from the path.
    template <int fixedCount>
    struct Sections
    {
        explicit Sections (const Path& p) noexcept
            : count (fixedCount > 0 ? fixedCount : p.paired), extra (p.extra)
        {
            for (int k = 0; k <= count; ++k)
            {
                alpha[k] = p.alpha[k];
                state[k] = p.state[k];
            }
        }

        // A mono call ran silence in the second channel's lanes (1 and 3); those keep the
        // states they had, as the framework leaves a channel it was not given alone.
        void storeTo (Path& p, bool stereo) const noexcept
        {
            typedef int I4 __attribute__ ((vector_size (16)));
            for (int k = 0; k <= count; ++k)
                p.state[k] = stereo ? state[k] : __builtin_shuffle (state[k], p.state[k], I4 { 0, 5, 2, 7 });

            // The framework snaps its all-pass states to zero at the end of every block, which
            // also drops a state that is not a number (an infinite input makes its states so).
            const F4 limit { 1e-8f, 1e-8f, 1e-8f, 1e-8f };
            for (int k = 0; k <= count; ++k)
            {
                const F4 s = p.state[k];
                p.state[k] = ((s < -limit) | (s > limit)) ? s : F4 {};
            }
            if (extra)
                p.state[count] = lowFromHighFrom (p.state[count], F4 {});
        }

        inline F4 run (F4 in) noexcept
        {
            for (int k = 0; k < count; ++k)
                in = section (in, alpha[k], state[k]);
            if (extra)
                in = lowFromHighFrom (section (in, alpha[count], state[count]), in);
            return in;
        }

        const int count;
        const bool extra;
        F4 alpha[(std::size_t) (fixedCount > 0 ? fixedCount : PairOversampler::maxSections) + 1];
        F4 state[(std::size_t) (fixedCount > 0 ? fixedCount : PairOversampler::maxSections) + 1];
    };

    // Up: each input sample goes through both paths; direct gives the even output, delayed the odd.
    template <int fixedCount>
    void up (Path& p, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
    {
        Sections<fixedCount> s (p);

        for (int i = 0; i < n; ++i)
        {
            const float l = inL[i], r = inR != nullptr ? inR[i] : 0.0f;
            const F4 y = s.run (F4 { l, r, l, r });
            outL[2 * i] = y[0];
            outL[2 * i + 1] = y[2];
            if (outR != nullptr)
            {
                outR[2 * i] = y[1];
                outR[2 * i + 1] = y[3];
            }
        }

        s.storeTo (p, outR != nullptr);
    }

    // Down: even samples take the direct path, odd ones the delayed path, which is delayed by one.
    template <int fixedCount>
    void down (Path& p, float* delay, const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
    {
        Sections<fixedCount> s (p);
        float dl = delay[0], dr = delay[1];

        for (int i = 0; i < n; ++i)
        {
            const F4 x = inR != nullptr ? F4 { inL[2 * i], inR[2 * i], inL[2 * i + 1], inR[2 * i + 1] }
                                        : F4 { inL[2 * i], 0.0f, inL[2 * i + 1], 0.0f };
            const F4 y = s.run (x);
            outL[i] = (dl + y[0]) * 0.5f;
            dl = y[2];
            if (outR != nullptr)
            {
                outR[i] = (dr + y[1]) * 0.5f;
                dr = y[3];
            }
        }

        // The framework keeps the delayed path's last output as it is; one that is not
        // finite would spoil the next block's first sample.
        delay[0] = std::isfinite (dl) ? dl : 0.0f;
        delay[1] = std::isfinite (dr) ? dr : 0.0f;
        s.storeTo (p, outR != nullptr);
    }

    template <typename Function>
    void dispatch (int count, Function&& f) noexcept
    {
        switch (count)
        {
            case 1:  f (std::integral_constant<int, 1>()); break;
            case 2:  f (std::integral_constant<int, 2>()); break;
            case 3:  f (std::integral_constant<int, 3>()); break;
            case 4:  f (std::integral_constant<int, 4>()); break;
            default: f (std::integral_constant<int, 0>()); break;
        }
    }

    // The framework's split of one design: the direct path's coefficients, then the delayed
    // path's without its leading delay; the first half (rounded up) counts as direct.
    Path makePath (float transitionWidth, float stopbandDb)
    {
        const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (
            transitionWidth, stopbandDb);

        juce::Array<float> c;
        for (int i = 0; i < design.directPath.size(); ++i)
            c.add (design.directPath.getObjectPointer (i)->coefficients[0]);
        for (int i = 1; i < design.delayedPath.size(); ++i)
            c.add (design.delayedPath.getObjectPointer (i)->coefficients[0]);

        Path p;
        const int delayed = juce::jmin (c.size() / 2, PairOversampler::maxSections);
        const int direct = c.size() - c.size() / 2;
        p.paired = delayed;
        p.extra = direct > delayed;

        for (int k = 0; k < delayed; ++k)
            p.alpha[k] = F4 { c[k], c[k], c[direct + k], c[direct + k] };
        if (p.extra)
            p.alpha[delayed] = F4 { c[delayed], c[delayed], 0.0f, 0.0f };
        return p;
    }
}

void PairOversampler::prepare (int numChannels, int order, int maxBaseSamples)
{
    channels = juce::jlimit (1, 2, numChannels);
    numStages = juce::jlimit (1, 2, order);
    factor = 1 << numStages;
    maxSamples = juce::jmax (1, maxBaseSamples);

    for (int n = 0; n < numStages; ++n)
    {
        // Maximum quality, as the framework sets up each stage.
        auto& stage = stages[n];
        stage.up = makePath (0.10f * (n == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) n);
        stage.down = makePath (0.12f * (n == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) n);

        for (int c = 0; c < 2; ++c)
            stage.buffer[c].assign (c < channels ? (size_t) (maxSamples << (n + 1)) : 0u, 0.0f);
    }

    reset();
}

void PairOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& s : stage.up.state) s = F4 {};
        for (auto& s : stage.down.state) s = F4 {};
        stage.delay[0] = stage.delay[1] = 0.0f;
    }
}

juce::dsp::AudioBlock<float> PairOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    const bool stereo = juce::jmin (numChannels, channels) > 1;
    upChannels = stereo ? 2 : 1;
    const float* inL = input[0];
    const float* inR = stereo ? input[1] : nullptr;
    int n = numSamples;

    for (int k = 0; k < numStages; ++k)
    {
        // Like the framework, the later stages of a stereo one run both channels even when it
        // was given one: the second then takes what its first stage left in the buffer.
        auto& stage = stages[k];
        const bool both = k == 0 ? stereo : channels > 1;
        if (both && inR == nullptr)
            inR = stages[k - 1].buffer[1].data();
        float* outL = stage.buffer[0].data();
        float* outR = both ? stage.buffer[1].data() : nullptr;
        dispatch (stage.up.paired, [&] (auto count) { up<decltype (count)::value> (stage.up, inL, inR, outL, outR, n); });

        inL = outL;
        inR = outR;
        n *= 2;
    }

    auto& last = stages[numStages - 1];
    upPointers[0] = last.buffer[0].data();
    upPointers[1] = stereo ? last.buffer[1].data() : nullptr;
    return juce::dsp::AudioBlock<float> (upPointers, (size_t) upChannels, (size_t) n);
}

void PairOversampler::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    const bool given = juce::jmin (numChannels, upChannels) > 1;

    for (int k = numStages - 1; k >= 0; --k)
    {
        auto& stage = stages[k];
        const bool stereo = k == 0 ? given : channels > 1;
        const int n = numSamples << k;
        float* outL = k > 0 ? stages[k - 1].buffer[0].data() : output[0];
        float* outR = stereo ? (k > 0 ? stages[k - 1].buffer[1].data() : output[1]) : nullptr;
        const float* inL = stage.buffer[0].data();
        const float* inR = stereo ? stage.buffer[1].data() : nullptr;
        dispatch (stage.down.paired, [&] (auto count) { down<decltype (count)::value> (stage.down, stage.delay, inL, inR, outL, outR, n); });
    }
}

} // namespace trc
