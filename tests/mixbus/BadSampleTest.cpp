// What one non-finite sample from upstream does to the mix bus, and a host that prepares it
// at a rate it cannot run at: from the next block on, the output is finite again.
#include "MixBusTestUtil.h"
#include "common/BadSamples.h"
#include <vector>

using namespace mbtest;

namespace
{
    using Setting = std::pair<const char*, float>;
}

TEST (MixBusBadSample, EverySectionPlaysFiniteAudioFromTheNextBlockOn)
{
    // One configuration of the bus under test. The settings are plain parameter values, applied
    // after the layout and before prepareToPlay.
    struct Section
    {
        const char* name;
        int channels;
        std::vector<Setting> settings;
        bool bypass = false;   // the VU then holds its reading
    };

    const Section sections[] {
        { "defaults", 2, {} },
        { "mono", 1, {} },
        { "compressor", 2, { { "c_on", 1 }, { "c_thr", -10 } } },
        { "compressor, auto release, pulled", 1, { { "c_on", 1 }, { "c_pull", 1 }, { "c_rel", 10 } } },
        { "engine 1", 2, { { "ch_engine", 1 } } },
        { "engine 2", 2, { { "ch_engine", 2 } } },
        { "bloom", 2, { { "ch_bloom", 0.6f } } },
        { "bypass", 2, {}, true },
    };
    const double fs = 48000.0;
    // The bad sample falls in block 4, after four good ones, and 40 more follow, so the run is 45
    // blocks or 11520 samples, 0.24 s at 48 kHz.
    const int block = 256, warmUp = 4, after = 40;

    for (const auto& section : sections)
        for (int factor : { 2, 4 })
            for (const auto& bad : badsamples::values)
            {
                // A new rail and bus for each combination, so that nothing non-finite kept by one
                // case can reach the next. The rail is declared first and therefore outlives the
                // bus that uses its name.
                TestRail rail;
                auto bus = std::make_unique<MBProcessor> (rail.c_str());
                juce::AudioProcessor::BusesLayout layout;
                const auto set = section.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                layout.inputBuses.add (set);
                layout.outputBuses.add (set);
                ASSERT_TRUE (bus->setBusesLayout (layout));
                // The quality parameter has two items: 0 selects 2x and 1 selects 4x.
                setParam (*bus, "quality", factor == 4 ? 1.0f : 0.0f);
                for (auto [id, value] : section.settings)
                    setParam (*bus, id, value);
                setParam (*bus, "bypass", section.bypass ? 1.0f : 0.0f);
                bus->prepareToPlay (fs, block);

                const auto what = std::string (section.name) + " at " + std::to_string (factor) + "x, " + bad.name;
                juce::MidiBuffer midi;
                int firstBroken = -1;

                for (int b = 0; b < warmUp + 1 + after; ++b)
                {
                    // The arguments are the same on every pass, so each block restarts the tone;
                    // 256 samples hold about 2.35 cycles of 440 Hz.
                    auto buffer = sine (section.channels, block, fs, 440.0, 0.3);
                    // A single sample in the middle of the block, on the first channel only. In
                    // stereo the other channel's input stays good.
                    if (b == warmUp)
                        buffer.setSample (0, 100, bad.value);

                    bus->processBlock (buffer, midi);

                    // The bad block itself is exempt; checking starts with the one after it. Only
                    // the first failure is kept, counted from the bad block, so 1 means the very
                    // next one and -1 means none.
                    if (b > warmUp && firstBroken < 0 && badsamples::nonFinite (buffer, section.channels) > 0)
                        firstBroken = b - warmUp;

                    // Finite output alone would also come from a bus that had gone silent or whose
                    // meters had stuck. The last block therefore checks level, VU and output meter
                    // too.
                    if (b == warmUp + after)
                    {
                        // A sine of amplitude 0.3 has an RMS of about 0.21, so 0.01 leaves ample
                        // room for compression and gain changes.
                        EXPECT_GT (rms (buffer, 0, 0, block), 0.01) << what << ": the bus still plays";
                        if (! section.bypass)
                        {
                            EXPECT_GT (bus->vuDb[0].load(), -30.0f) << what << ": the VU follows";
                        }

                        // the tone, -10.5 dBFS, on a meter of -60 ... +6 dB (0.75): compressed or
                        // saturated, but not held at the top
                        const auto meter = badsamples::hostValue (*bus, "m_out_l");
                        // On that scale 0.5 is -27 dB and 0.95 is +2.7 dB. A reading stuck at
                        // either end, 0 or 1, fails.
                        EXPECT_TRUE (meter > 0.5f && meter < 0.95f) << what << ": the left output meter follows, " << meter;
                    }
                }

                EXPECT_EQ (firstBroken, -1) << what << ": non-finite output in block " << firstBroken
                                            << " after the bad one";
            }
}

// Renders the same signal through buses prepared with different lists of rates, for both engines
// and both oversampling factors, and leaves the comparison to the shared helper.
TEST (MixBusBadSample, RatesTheBusCannotRunAtKeepTheLastUsableOne)
{
    const std::vector<Setting> everything { { "noise", 1 }, { "c_on", 1 }, { "c_thr", -10 }, { "ch_engine", 1 },
                                            { "ch_bloom", 0.5f }, { "ch_push", 6 } };
    const int block = 256;

    auto render = [&] (int engine, int factor, std::vector<double> rates)
    {
        TestRail rail;
        auto bus = std::make_unique<MBProcessor> (rail.c_str());
        setParam (*bus, "quality", factor == 4 ? 1.0f : 0.0f);
        for (auto [id, value] : everything)
            setParam (*bus, id, value);
        // This has to follow the loop above, which sets engine 1; before it, the runs for engine 2
        // would render engine 1.
        setParam (*bus, "ch_engine", (float) engine);
        for (double rate : rates)
            bus->prepareToPlay (rate, block);

        // The tone is generated at 48 kHz whatever rates were asked for, so two renders differ
        // only through what prepareToPlay kept. It is 30 blocks, 7680 samples, long.
        auto signal = sine (2, 30 * block, 48000.0, 440.0, 0.3);
        processInBlocks (*bus, signal, block);
        // The latency goes with the audio, so that a change in what the host is told can be seen
        // as well as a change in the sound.
        return std::make_pair (signal, bus->getLatencySamples());
    };

    for (int engine : { 1, 2 })
        for (int factor : { 2, 4 })
            badsamples::expectUnusableRatesKeepTheLastUsableOne (
                [&] (std::vector<double> rates) { return render (engine, factor, std::move (rates)); },
                "engine " + std::to_string (engine) + ", " + std::to_string (factor) + "x");
}
