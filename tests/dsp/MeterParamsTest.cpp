/*
 * Checks the meter parameters a processor shows to its host and the ring buffer that carries
 * samples to a spectrum reader. The meter tests share a fixture that adds four meters to a bare
 * processor and listens to the compressor one, so each value sent shows up as one more listener
 * call. The SpectrumTap tests need no reader thread: they set the read and write indices by hand,
 * push blocks and check where the samples land.
 */
#include <gtest/gtest.h>
#include "common/BareProcessor.h"
#include "dsp/MeterParams.h"
#include "dsp/SpectrumTap.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace
{

struct CountingListener : juce::AudioProcessorParameter::Listener
{
    // The value arrives normalised, 0 to 1, not in dB: 12.34 dB on the 0 to 30 range comes in as
    // about 0.411.
    void parameterValueChanged (int, float v) override { ++calls; last = v; }
    void parameterGestureChanged (int, bool) override {}
    int calls = 0;
    // Starts outside 0 to 1, so it can't pass for a value that was sent.
    float last = -1;
};

struct StripMeters : ::testing::Test
{
    StripMeters()
    {
        using C = juce::AudioProcessorParameter::Category;
        comp = meters.add (processor, "m_comp_gr", "METER Comp GR", C::compressorLimiterGainReductionMeter, 0, 30, "dB");
        gate = meters.add (processor, "m_gate_gr", "METER Gate GR", C::expanderGateGainReductionMeter, 0, 50, "dB");
        in   = meters.add (processor, "m_in", "METER Input", C::inputMeter, -60, 6, "dBFS");
        out  = meters.add (processor, "m_out", "METER Output", C::outputMeter, -60, 6, "dBFS");
        meters[comp].parameter->addListener (&listener);
    }

    BareProcessor processor;
    trc::MeterParams meters;
    int comp = -1, gate = -1, in = -1, out = -1;
    CountingListener listener;
};

} // namespace

TEST_F (StripMeters, AddsReadOnlyMeterParameters)
{
    EXPECT_EQ (comp, 0);
    EXPECT_EQ (out, 3);
    ASSERT_EQ (processor.getParameters().size(), 4);

    juce::AudioProcessorParameter* p = meters[in].parameter;
    // The processor has no other parameters, so a meter's index is also its place in the host's
    // list; the third one added is at 2.
    EXPECT_EQ (processor.getParameters()[2], p);
    EXPECT_EQ (meters[in].parameter->getParameterID(), "m_in");
    EXPECT_EQ (p->getName (100), "METER Input");
    EXPECT_EQ (p->getLabel(), "dBFS");
    EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::inputMeter);
    EXPECT_EQ (meters[in].parameter->getVersionHint(), 1);
    EXPECT_EQ (meters[in].parameter->range.start, -60.0f);
    EXPECT_EQ (meters[in].parameter->range.end, 6.0f);
    // A new meter rests at the bottom of its range.
    EXPECT_EQ (meters[in].parameter->get(), -60.0f);
    EXPECT_EQ ((p->getCategory() >> 16), 2); // a meter category, left out of the link and resets
    EXPECT_EQ (p->getText (0.0f, 32), "-60.0 dBFS");
    // getText takes the normalised value, scales it back to the range and shows one decimal, so
    // 12.34 reads as 12.3.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (meters[comp].parameter)->getText (12.34f / 30.0f, 32), "12.3 dB");
    EXPECT_EQ (meters[gate].parameter->getCategory(), juce::AudioProcessorParameter::expanderGateGainReductionMeter);
}

TEST_F (StripMeters, UpdatesOnlyPastTheDeadBand)
{
    juce::AudioProcessorParameter* p = meters[comp].parameter;

    meters.update (comp, 0.0f); // equal to the default, but the first update always sends
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (meters[comp].last, 0.0f);

    meters.update (comp, 12.34f);
    EXPECT_EQ (listener.calls, 2);
    EXPECT_FLOAT_EQ (p->getValue(), 12.34f / 30.0f);
    EXPECT_FLOAT_EQ (listener.last, 12.34f / 30.0f);

    meters.update (comp, 12.34f + 0.001f * 30.0f); // 0.001 of the range: not sent
    EXPECT_EQ (listener.calls, 2);
    // 0.0021 of the range is 0.063 dB away from 12.34, the value last sent.
    meters.update (comp, 12.34f + 0.0021f * 30.0f);
    EXPECT_EQ (listener.calls, 3);
    meters.update (comp, 12.34f + 0.0021f * 30.0f);   // the same value again
    EXPECT_EQ (listener.calls, 3);
    meters.update (comp, 12.34f);                      // back past the dead band of what was sent
    EXPECT_EQ (listener.calls, 4);

    const struct { float v, norm; } cases[] = {
        { 45.0f, 1.0f }, { -3.0f, 0.0f }, { 30.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (auto c : cases)
    {
        // Moving to mid-range, 0.5 normalised, before each case puts the next value well past the
        // dead band. Without it a case that ends where the one before did could pass without being
        // sent.
        meters.update (comp, 15.0f);
        meters.update (comp, c.v);
        EXPECT_EQ (p->getValue(), c.norm) << c.v;
    }
}

//==============================================================================
TEST (SpectrumTap, FillsToOneLessThanSizeThenDrops)
{
    trc::SpectrumTap tap;
    std::vector<float> block (512, 0.25f);
    for (int i = 0; i < 80; ++i)
        tap.push (block.data(), nullptr, (int) block.size());
    // 80 blocks of 512 are 40960 samples, more than the buffer takes. 63 blocks fill 32256, the
    // next one gives its first 511 and the rest are dropped. One place stays free because equal
    // indices mean empty.
    EXPECT_EQ (tap.getNumReady(), 32767);

    const int before = tap.writeIndex.load();
    tap.push (block.data(), nullptr, 512);
    EXPECT_EQ (tap.writeIndex.load(), before);

    tap.readIndex.store (1000); // the reader took 1000 samples
    std::vector<float> big (4096, 0.5f);
    tap.push (big.data(), nullptr, (int) big.size());
    EXPECT_EQ (tap.getNumReady(), 32767);
    // Writing resumes at 32767 with 1000 places free, so only 1000 of the 4096 samples go in:
    // 32767 + 1000 - 32768 = 999, one short of the read index.
    EXPECT_EQ (tap.writeIndex.load(), 999);
}

TEST (SpectrumTap, WrapsInTwoPartsAndMixesToMono)
{
    trc::SpectrumTap tap;
    // With both indices at 32000 the tap is empty and 768 places from its end, so a push of 1000
    // has to split into 768 and 232.
    tap.readIndex.store (32000);
    tap.writeIndex.store (32000);

    std::vector<float> left (1000), right (1000);
    std::iota (left.begin(), left.end(), 1.0f);
    for (size_t k = 0; k < right.size(); ++k)
        right[k] = -2.0f * left[k] + 1.0f;

    tap.push (left.data(), right.data(), 1000);
    EXPECT_EQ (tap.writeIndex.load(), 232);
    for (int k = 0; k < 1000; ++k)
    {
        const int index = (32000 + k) % 32768;
        // The mix is (1 - left) / 2, from 0 down to -499.5, so each sample differs and a swapped
        // or shifted part would show. These values are exact in float, which allows the equality
        // check.
        ASSERT_EQ (tap.buffer[(size_t) index], (left[(size_t) k] + right[(size_t) k]) * 0.5f) << k;
    }

    // Mono: the left channel unchanged.
    tap.readIndex.store (232);
    tap.push (left.data(), nullptr, 3);
    EXPECT_EQ (tap.buffer[232], 1.0f);
    EXPECT_EQ (tap.buffer[234], 3.0f);
    EXPECT_EQ (tap.writeIndex.load(), 235);
}
