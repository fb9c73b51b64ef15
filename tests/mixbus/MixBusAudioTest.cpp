#include "MixBusTestUtil.h"
#include "dsp/PowerRail.h"
#include <juce_dsp/juce_dsp.h>

using namespace mbtest;

namespace
{
    using Oversampler = juce::dsp::Oversampling<float>;

    std::unique_ptr<Oversampler> referenceOversampler (int numChannels, int factor, int blockSize)
    {
        auto os = std::make_unique<Oversampler> ((size_t) numChannels, factor == 4 ? 2 : 1,
                                                 Oversampler::filterHalfBandPolyphaseIIR, true, false);
        os->initProcessing ((size_t) blockSize);
        return os;
    }

    // The expected neutral bus: up-sampling, a first-order 5 Hz high-pass (bilinear, prewarped),
    // down-sampling. The op-amp clip is transparent at the levels used here.
    juce::AudioBuffer<float> neutralReference (const juce::AudioBuffer<float>& input, double sampleRate,
                                               int factor, int blockSize)
    {
        auto output = input;
        auto os = referenceOversampler (input.getNumChannels(), factor, blockSize);

        const double fs = sampleRate * factor;
        const double w = 2.0 * juce::MathConstants<double>::pi * 5.0;
        const double k = w / std::tan (w / (2.0 * fs));
        double x1[2] {}, y1[2] {};

        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const int length = juce::jmin (blockSize, output.getNumSamples() - start);
            juce::dsp::AudioBlock<float> block (output.getArrayOfWritePointers(), (size_t) output.getNumChannels(),
                                                (size_t) start, (size_t) length);
            auto up = os->processSamplesUp (block);

            for (size_t c = 0; c < up.getNumChannels(); ++c)
            {
                auto* s = up.getChannelPointer (c);
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    const double x = s[i];
                    EXPECT_LT (std::abs (x), 2.2);
                    const double y = (k * (x - x1[c]) - (w - k) * y1[c]) / (k + w);
                    x1[c] = x;
                    y1[c] = y;
                    s[i] = (float) y;
                }
            }
            os->processSamplesDown (block);
        }
        return output;
    }

    double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double worst = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return worst;
    }

    juce::AudioBuffer<float> silence (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        return buffer;
    }
}

TEST (MixBusAudio, NeutralPathIsOversamplerAndFiveHertzHighPass)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int factor : { 2, 4 })
        {
            TestRail rail;
            auto bus = makeBus (rail, rate, 256);
            setParam (*bus, "quality", factor == 4 ? 1.0f : 0.0f);
            bus->prepareToPlay (rate, 256);

            auto input = sine (2, 6000, rate, 997.0, 0.5);
            // Some DC, which the 5 Hz high-pass takes away slowly.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    input.setSample (c, i, input.getSample (c, i) + 0.2f);

            const auto expected = neutralReference (input, rate, factor, 256);
            processInBlocks (*bus, input, 256);

            EXPECT_EQ (bus->getOversamplingFactor(), factor);
            EXPECT_LT (maxDifference (input, expected), 2e-6) << rate << " Hz at " << factor << "x";
            EXPECT_EQ (bus->currentSag.load(), 0.0f);
        }
    }
}

TEST (MixBusAudio, CutAndMinusNinetyGiveDigitalSilence)
{
    struct Case { const char* id; float value; };
    for (const auto& c : { Case { "cut", 1.0f }, Case { "fader", -90.0f } })
    {
        TestRail rail;
        auto bus = makeBus (rail, 48000.0, 256, 2, true);
        setParam (*bus, c.id, c.value);
        setParam (*bus, "c_on", 1.0f);
        setParam (*bus, "ch_engine", 1.0f);

        auto signal = sine (2, 4096, 48000.0, 440.0, 0.8);
        processInBlocks (*bus, signal, 256);

        EXPECT_EQ (signal.getMagnitude (0, signal.getNumSamples()), 0.0f) << c.id;
    }
}

TEST (MixBusAudio, AMovedFaderTakesEffectInTheBlocksAfter)
{
    // A bus whose fader moves plays, a few blocks on, as loud as a bus that had each position
    // from the start.
    const float positions[] { 0.0f, -6.0f, 3.0f, -20.0f, 0.0f };
    TestRail rail;
    auto moving = makeBus (rail, 48000.0, 32, 2);

    for (const auto position : positions)
    {
        TestRail fixedRail;
        auto fixed = makeBus (fixedRail, 48000.0, 32, 2);
        setParam (*fixed, "fader", position);
        setParam (*moving, "fader", position);

        auto a = sine (2, 2048, 48000.0, 440.0, 0.3), b = a;
        processInBlocks (*moving, a, 32);
        processInBlocks (*fixed, b, 32);

        const auto dbOf = [] (const juce::AudioBuffer<float>& x) { return 20.0 * std::log10 (rms (x, 0, 1024, 1024)); };
        EXPECT_NEAR (dbOf (a), dbOf (b), 0.01) << "fader " << position;
    }
}

TEST (MixBusAudio, NoiseFollowsChannelCountAndKeepsItsInBandLevel)
{
    constexpr int length = 48000;
    const auto noiseOf = [] (int chans, int quality, int numSamples)
    {
        TestRail rail;
        auto bus = makeBus (rail, 48000.0, 512, 2, true);
        setParam (*bus, "chans", (float) chans);
        setParam (*bus, "quality", (float) quality);
        bus->prepareToPlay (48000.0, 512);
        auto out = silence (2, numSamples);
        processInBlocks (*bus, out, 512);
        return out;
    };

    // Every instance draws the same sequence, so the outputs scale with the amplitude:
    // (3 + 1) / (1 + 1) = 2, that is 6.02 dB. (The oversampler's filters snap states below
    // 1e-8 to zero at block ends, so the two are not exact multiples sample by sample.)
    const auto one = noiseOf (1, 0, 8192);
    const auto three = noiseOf (3, 0, 8192);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (20.0 * std::log10 (rms (three, c, 0, 8192) / rms (one, c, 0, 8192)), 6.0206, 0.01);

    // AUTO with no live strips and no console is 24 channels.
    const auto automatic = noiseOf (0, 0, 8192);
    const auto twentyFour = noiseOf (24, 0, 8192);
    EXPECT_EQ (maxDifference (automatic, twentyFour), 0.0);

    // In band the floor is 20 log10 (C + 1) dB above -138.8 dBFS whatever the oversampling:
    // A grows with the square root of the rate, the down-sampler keeps 1 / factor of the power.
    const double base = std::pow (10.0, (20.0 * std::log10 (25.0) - 138.8) / 20.0);
    const double expectedDb = 20.0 * std::log10 (base * std::sqrt (48000.0 / 40000.0));
    for (const int quality : { 0, 1 })
    {
        const auto out = noiseOf (24, quality, length);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (20.0 * std::log10 (rms (out, c, 4800, length - 4800)), expectedDb, 0.3)
                << "quality " << quality << " channel " << c;
    }
}

TEST (MixBusAudio, AutoChannelCountPrecedence)
{
    struct Case { int chans, rail, console, expected; };
    for (const auto& c : { Case { 0, 0, 0, 24 }, Case { 0, 0, 12, 12 }, Case { 0, 3, 12, 3 },
                           Case { 8, 3, 12, 8 }, Case { 0, 3, 0, 3 } })
        EXPECT_EQ (MBProcessor::effectiveChannelCount (c.chans, c.rail, c.console), c.expected);

    // The same through the audio path: the noise of an AUTO bus matches that of a bus set to the
    // expected count, block by block, while the console and the rail's strips come and go.
    TestRail rail, otherRail;
    auto automatic = makeBus (rail, 48000.0, 256, 2, true);
    auto reference = makeBus (otherRail, 48000.0, 256, 2, true);
    std::vector<std::unique_ptr<trc::PowerRail>> strips;

    const auto step = [&] (int expected)
    {
        for (auto& s : strips)
            s->publishLoad (0.01f);

        setParam (*reference, "chans", (float) expected);
        auto a = silence (2, 256), b = silence (2, 256);
        processInBlocks (*automatic, a, 256);
        processInBlocks (*reference, b, 256);
        EXPECT_EQ (automatic->effectiveChannelCount(), expected);
        EXPECT_EQ (maxDifference (a, b), 0.0) << "expected " << expected;
    };

    step (24);
    automatic->linkChannelCount (12);
    step (12);
    for (int i = 0; i < 3; ++i)
        strips.push_back (std::make_unique<trc::PowerRail> (rail.c_str()));
    step (3); // the owner counts the strips and reads the count back in the same block
    EXPECT_EQ (automatic->railStrips.load(), 3);
    setParam (*automatic, "chans", 8.0f);
    step (8);
}

TEST (MixBusAudio, CompressorTargetsAndMeters)
{
    // 0 dBFS at threshold 10 dBu, 2:1 (slope 0.5): over 6 dB, reduction 3 dB; pull -20: over 26, 13 dB.
    for (const bool pull : { false, true })
    {
        MBProcessor::Settings s;
        s.c_on = true;
        s.c_pull = pull;
        trc::Dynamics dynamics;
        dynamics.setSampleRate (96000.0);
        dynamics.setup (MBProcessor::dynamicsSettings (s));

        double reduction = 0.0;
        for (int i = 0; i < 96000 * 8; ++i)
            reduction = dynamics.compress (1.0);
        EXPECT_NEAR (reduction, pull ? 13.0 : 3.0, 1e-6);
    }

    TestRail rail;
    auto bus = makeBus (rail, 48000.0, 256);
    auto* compMeter = bus->getParameters()[19];
    auto* outMeter = bus->getParameters()[20];
    const auto run = [&] { auto signal = sine (2, 4800, 48000.0, 300.0, 0.9); processInBlocks (*bus, signal, 256); return signal; };

    const auto uncompressed = run();
    EXPECT_EQ (bus->grDb.load(), 0.0f);
    EXPECT_EQ (compMeter->getValue(), 0.0f);

    setParam (*bus, "c_on", 1.0f);
    setParam (*bus, "c_pull", 1.0f);
    setParam (*bus, "c_fast", 1.0f);
    const auto compressed = run();
    EXPECT_GT (bus->grDb.load(), 3.0f);
    EXPECT_GT (compMeter->getValue(), 0.1f);
    EXPECT_LT (rms (compressed, 0, 2400, 2400), 0.8 * rms (uncompressed, 0, 2400, 2400));

    // Bypassed: the reduction meter falls to 0 while the output meters keep following.
    setParam (*bus, "bypass", 1.0f);
    run();
    EXPECT_EQ (bus->grDb.load(), 0.0f);
    EXPECT_EQ (compMeter->getValue(), 0.0f);
    EXPECT_GT (outMeter->getValue(), 0.8f);
}

TEST (MixBusAudio, MonoBusMirrorsItsMeters)
{
    TestRail rail;
    auto bus = makeBus (rail, 48000.0, 256, 1);
    setParam (*bus, "c_on", 1.0f);
    setParam (*bus, "c_pull", 1.0f);
    auto signal = sine (1, 4096, 48000.0, 440.0, 0.7);
    processInBlocks (*bus, signal, 256);

    EXPECT_GT (bus->grDb.load(), 0.0f);
    EXPECT_EQ (bus->vuDb[0].load(), bus->vuDb[1].load());
    EXPECT_GT (bus->vuDb[0].load(), -20.0f);
    EXPECT_EQ (bus->peakHold[0].load(), bus->peakHold[1].load());
    juce::ValueTree meters ("meters");
    bus->readLinkMeters (meters);
    EXPECT_GT ((double) meters["pkL"], 0.0);
    EXPECT_EQ ((double) meters["pkL"], (double) meters["pkR"]);
}

TEST (MixBusAudio, QualitySwitchResetsStatesAndDefersLatency)
{
    TestRail rail;
    auto bus = makeBus (rail, 48000.0, 256);
    setParam (*bus, "c_on", 1.0f);
    setParam (*bus, "c_pull", 1.0f);

    const auto latencyOf = [] (int factor) { return juce::roundToInt (referenceOversampler (2, factor, 256)->getLatencyInSamples()); };
    ASSERT_NE (latencyOf (2), latencyOf (4));
    EXPECT_EQ (bus->getLatencySamples(), latencyOf (2));

    // A DC offset loads the high-pass, the compressor and the VU.
    juce::AudioBuffer<float> loud (2, 256 * 20);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (loud.getWritePointer (c), 0.5f, loud.getNumSamples());
    processInBlocks (*bus, loud, 256);
    ASSERT_GT (bus->grDb.load(), 0.0f);

    setParam (*bus, "quality", 1.0f);
    auto quiet = silence (2, 256);
    processInBlocks (*bus, quiet, 256);

    EXPECT_EQ (bus->getOversamplingFactor(), 4);
    EXPECT_EQ (quiet.getMagnitude (0, 256), 0.0f);   // high-pass and oversampler start from rest
    EXPECT_EQ (bus->grDb.load(), 0.0f);              // compressor paths cleared
    EXPECT_LT (bus->vuDb[0].load(), -100.0f);        // VU cleared

    // The host hears of the new latency once the message thread has run.
    EXPECT_EQ (bus->getLatencySamples(), latencyOf (2));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (bus->getLatencySamples(), latencyOf (4));
}

TEST (MixBusAudio, LongBlocksAreTakenInPreparedPieces)
{
    // A host block four times the prepared size gives what four prepared blocks give.
    TestRail railA, railB;
    auto whole = makeBus (railA, 48000.0, 256, 2, true);
    auto pieces = makeBus (railB, 48000.0, 256, 2, true);
    for (auto* bus : { whole.get(), pieces.get() })
    {
        setParam (*bus, "c_on", 1.0f);
        setParam (*bus, "ch_engine", 1.0f);
        setParam (*bus, "ch_bloom", 0.5f);
        setParam (*bus, "quality", 1.0f);
        bus->prepareToPlay (48000.0, 256);
    }

    auto a = sine (2, 1024 * 3, 48000.0, 440.0, 0.9);
    auto b = a;
    processInBlocks (*whole, a, 1024);
    processInBlocks (*pieces, b, 256);
    EXPECT_EQ (maxDifference (a, b), 0.0);
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);
}

TEST (MixBusAudio, NoiseIsThePolarMethodOverTheLehmerGenerator)
{
    // The sequence written out plainly: state * 48271 mod (2^31 - 1) from 12345, uniforms from
    // two draws, polar method with one value kept for the next call.
    std::uint64_t state = 12345;
    const auto draw = [&state] { state = state * 48271u % 2147483647u; return (double) state; };
    const auto uniform = [&draw]
    {
        const double a = draw(), b = draw();
        return ((a - 1.0) + (b - 1.0) * 2147483646.0) / (2147483646.0 * 2147483646.0) * 2.0 - 1.0;
    };
    std::vector<double> expected;
    while (expected.size() < 20000)
    {
        double u, w, s;
        do { u = uniform(); w = uniform(); s = u * u + w * w; } while (s > 1.0 || s == 0.0);
        const double f = std::sqrt (-2.0 * std::log (s) / s);
        expected.push_back (u * f);
        expected.push_back (w * f);
    }

    // Taken in runs of odd and even lengths and one at a time, the sequence is the plain one and
    // the same as taken in one go, to the last bit.
    BusNoise pieces, whole;
    std::vector<double> got (expected.size()), all (expected.size());
    size_t position = 0;
    for (int length = 1; position + (size_t) length < got.size(); length = length % 97 + 3)
    {
        pieces.fill (got.data() + position, length);
        position += (size_t) length;
        pieces.fill (got.data() + position++, 1);
    }
    whole.fill (all.data(), (int) position);
    for (size_t i = 0; i < position; ++i)
    {
        ASSERT_EQ (got[i], all[i]) << i;
        ASSERT_EQ (got[i], expected[i]) << i;
    }

    double sum = 0.0, squares = 0.0;
    for (auto v : expected) { sum += v; squares += v * v; }
    EXPECT_NEAR (sum / (double) expected.size(), 0.0, 0.03);
    EXPECT_NEAR (squares / (double) expected.size(), 1.0, 0.03);
}
