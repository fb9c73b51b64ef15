#include <gtest/gtest.h>
#include "dsp/PairOversampler.h"
#include <juce_dsp/juce_dsp.h>

namespace
{
    using Oversampler = juce::dsp::Oversampling<float>;
}

TEST (PairOversampler, IsTheFrameworkOversamplerToTheLastBit)
{
    // Against juce::dsp::Oversampling with the settings both processors use, 2x and 4x, over
    // blocks of changing length, with a loud start, silence (the snapped states) and a reset in
    // between. The cases are the processors' uses: the mix bus and the strip's main path (mono
    // and stereo, up and down), the strip's key (mono, up only, at the host's small and large
    // blocks), and a stereo one that is given a single channel for a while.
    struct Case
    {
        const char* name;
        int prepared, maxBlock;
        bool down;
        int monoFrom, monoTo;   // blocks that carry channel 0 only
    };

    const Case cases[] {
        { "mono", 1, 300, true, 0, 0 },
        { "stereo", 2, 300, true, 0, 0 },
        { "key, small blocks", 1, 32, false, 0, 0 },
        { "key, large blocks", 1, 1024, false, 0, 0 },
        { "stereo given one channel", 2, 64, true, 15, 25 },
    };

    juce::Random random (7);

    for (const auto& c : cases)
    {
        for (const int order : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (1 << order) + "x");
            Oversampler reference ((size_t) c.prepared, (size_t) order, Oversampler::filterHalfBandPolyphaseIIR, true, false);
            reference.initProcessing ((size_t) c.maxBlock);
            trc::PairOversampler pair;
            pair.prepare (c.prepared, order, c.maxBlock);
            EXPECT_EQ (pair.getFactor(), 1 << order);

            juce::AudioBuffer<float> a (c.prepared, c.maxBlock), b (c.prepared, c.maxBlock);
            for (int block = 0; block < 60; ++block)
            {
                if (block == 40)
                {
                    reference.reset();
                    pair.reset();
                }

                const int numChannels = block >= c.monoFrom && block < c.monoTo ? 1 : c.prepared;
                const int length = 1 + (block * 37) % c.maxBlock;
                const float level = block < 20 || block >= 30 ? 1.5f : 0.0f;
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < length; ++i)
                        a.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
                b.makeCopyOf (a);

                juce::dsp::AudioBlock<float> blockA (a.getArrayOfWritePointers(), (size_t) numChannels, (size_t) length);
                auto upA = reference.processSamplesUp (blockA);
                auto upB = pair.processSamplesUp (b.getArrayOfWritePointers(), numChannels, length);
                // The framework hands back all its channels, of which only those given are new.
                ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
                ASSERT_EQ (upB.getNumChannels(), (size_t) numChannels);

                for (size_t ch = 0; ch < upB.getNumChannels(); ++ch)
                    for (size_t i = 0; i < upA.getNumSamples(); ++i)
                    {
                        ASSERT_EQ (upA.getSample ((int) ch, (int) i), upB.getSample ((int) ch, (int) i)) << block << " up " << ch << " " << i;
                        // Something for the way down that is not what came up.
                        const float v = std::tanh (3.0f * upA.getSample ((int) ch, (int) i));
                        upA.setSample ((int) ch, (int) i, v);
                        upB.setSample ((int) ch, (int) i, v);
                    }

                if (! c.down)
                    continue;

                reference.processSamplesDown (blockA);
                pair.processSamplesDown (b.getArrayOfWritePointers(), numChannels, length);
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << block << " down " << ch << " " << i;
            }
        }
    }
}
