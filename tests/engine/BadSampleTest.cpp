// What one non-finite sample from upstream does to a strip, and a host that prepares it at a
// rate it cannot run at: from the next block on, the output is finite again.
#include <gtest/gtest.h>
#include <vector>
#include "common/BadSamples.h"
#include "tests/engine/StripTestKit.h"

using striptest::set;
using striptest::sine;

namespace
{
    using Setting = std::pair<const char*, float>;

    // One row of the table that the first test walks through: settings are parameter ids with
    // their values, applied by stripWithKey in list order, and name goes into the failure
    // messages.
    struct Section
    {
        const char* name;
        std::vector<Setting> settings;
        // Copied to the processor after prepareToPlay. The key section spells out -1 because
        // badKey comes after this member in the aggregate initialiser.
        int listenBand = -1;
        bool badKey = false;   // the bad sample comes in on a mono key bus, which then goes quiet
    };

    const std::vector<Setting> bandsInUse { { "lg", 0.7f }, { "m1g", 0.3f }, { "m2g", 0.8f }, { "hg", 0.65f } };

    // Taking a by value leaves the shared list untouched. The entries of b go last, so they are
    // set last: the shelves row holds the four gains followed by the two switches.
    std::vector<Setting> with (std::vector<Setting> a, const std::vector<Setting>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    const std::vector<Section>& sections()
    {
        static const std::vector<Section> all {
            { "defaults", {} },
            { "high-pass", { { "hpf_on", 1 } } },
            { "low-pass", { { "lpf_on", 1 } } },
            { "equaliser bands", bandsInUse },
            { "shelves", with (bandsInUse, { { "l_shelf", 1 }, { "h_shelf", 1 } }) },
            { "listen filter", {}, 2 },
            { "side-chain equaliser", with (bandsInUse, { { "c_on", 1 }, { "eq_dyn", 1 }, { "c_thr", -10 } }) },
            { "compressor, auto release", { { "c_on", 1 }, { "c_thr", -10 }, { "c_rel", 10 } } },
            { "gate", { { "g_on", 1 } } },
            { "expander", { { "g_on", 1 }, { "g_exp", 1 } } },
            { "gate on the key", { { "g_on", 1 }, { "g_key", 1 }, { "g_rel", 0 } }, -1, true },
            { "engine 1", { { "ch_engine", 1 } } },
            { "engine 2", { { "ch_engine", 2 } } },
            { "bloom", { { "ch_bloom", 0.6f } } },
            { "depth", { { "ch_depth", 0.7f } } },
        };
        return all;
    }

    // The bus layout and the parameters are in place before prepareToPlay, so preparation already
    // sees the channel count, the oversampling choice and the section's settings. The section's
    // own list comes after ch_tol and quality and would win over them.
    std::unique_ptr<TRProcessor> stripWithKey (const Section& section, int factor, double rate, int block)
    {
        auto p = std::make_unique<TRProcessor> (striptest::railName);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        // The key bus is declared either way: disabled it contributes no channel, mono it adds a
        // third one, which the test fills at index 2.
        layout.inputBuses.add (section.badKey ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p->setBusesLayout (layout));
        set (*p, "ch_tol", 0.0f);
        set (*p, "quality", factor == 4 ? 1.0f : 0.0f);
        for (auto [id, value] : section.settings)
            set (*p, id, value);
        p->prepareToPlay (rate, block);
        p->listenBand = section.listenBand;
        return p;
    }
}

//==============================================================================
TEST (BadSample, EverySectionPlaysFiniteAudioFromTheNextBlockOn)
{
    // 45 blocks of 256 samples, 0.24 s at 48 kHz: blocks 0 to 3 let the strip settle, block 4
    // carries the bad sample and 40 more show whether it recovers.
    const double fs = 48000.0;
    const int block = 256, warmUp = 4, after = 40;

    for (const auto& section : sections())
        for (int factor : { 2, 4 })
            for (const auto& bad : badsamples::values)
            {
                // A fresh processor for each combination, so that a state spoiled by one bad value
                // cannot reach the next run.
                auto p = stripWithKey (section, factor, fs, block);
                const int keyChannels = section.badKey ? 1 : 0;
                juce::AudioBuffer<float> buffer (2 + keyChannels, block);
                juce::MidiBuffer midi;
                int firstBroken = -1;
                double lastRms = 0.0;

                for (int b = 0; b < warmUp + 1 + after; ++b)
                {
                    auto tone = sine (2, block, 440.0, fs, 0.3f, b * block);
                    for (int c = 0; c < 2; ++c)
                        buffer.copyFrom (c, 0, tone, c, 0, block);
                    if (keyChannels > 0 && b <= warmUp)
                        buffer.copyFrom (2, 0, tone, 0, 0, block);
                    else if (keyChannels > 0)
                        buffer.clear (2, 0, block);

                    // Placed after the copies, which would overwrite it.
                    if (b == warmUp)
                        buffer.setSample (section.badKey ? 2 : 0, 100, bad.value);

                    p->processBlock (buffer, midi);

                    // The bad block itself is not judged. The first failure is latched: b = 5
                    // gives 1, the block right after it, and -1 stays when none fails.
                    if (b > warmUp && firstBroken < 0 && badsamples::nonFinite (buffer, 2) > 0)
                        firstBroken = b - warmUp;

                    lastRms = striptest::rms (buffer, 0, 0);
                }

                // The meter expectation works out at (-10.46 + 60) / 66 = 0.751, with a tolerance
                // of 0.01 that equals 0.66 dB.
                const auto what = std::string (section.name) + " at " + std::to_string (factor) + "x, " + bad.name;
                EXPECT_EQ (firstBroken, -1) << what << ": non-finite output in block " << firstBroken
                                            << " after the bad one";
                // -10.5 dBFS on a meter of -60 ... +6 dB
                EXPECT_NEAR (badsamples::hostValue (*p, "m_in"), (20.0 * std::log10 (0.3) + 60.0) / 66.0, 0.01)
                    << what << ": the input meter follows";

                // A silent key shuts the gate, so loudness proves nothing in that section; the
                // gate's gain does, as the default g_range of 30 leaves room below -25.
                if (section.badKey)
                    EXPECT_LT (p->channels[0].meters.gateGain.load(), -25.0f) << what << ": the quiet key closes the gate";
                else
                    EXPECT_GT (lastRms, 0.01) << what << ": the strip still plays";
            }
}

TEST (BadSample, RatesAStripCannotRunAtKeepTheLastUsableOne)
{
    // Everything that depends on the rate: filters, equaliser, dynamics, both engines' rate
    // terms, bloom, depth, the smoothing and the meters' fall.
    const std::vector<Setting> everything = with (bandsInUse, { { "hpf_on", 1 }, { "lpf_on", 1 }, { "c_on", 1 },
                                                                { "c_thr", -10 }, { "g_on", 1 }, { "ch_bloom", 0.5f },
                                                                { "ch_depth", 0.5f }, { "ch_seed", 0.25f } });
    const int block = 256;

    // The first rate goes through stripWithKey and the others prepare the same processor again, so
    // rates must not be empty. Returning the audio with the latency lets two histories of rates be
    // compared.
    auto render = [&] (int engine, int factor, std::vector<double> rates)
    {
        Section section { "everything", with (everything, { { "ch_engine", (float) engine } }) };
        auto p = stripWithKey (section, factor, rates.front(), block);
        for (size_t k = 1; k < rates.size(); ++k)
            p->prepareToPlay (rates[k], block);

        // The tone is computed for 48 kHz whatever rates holds, so that the input is identical
        // from render to render.
        auto signal = sine (2, 30 * block, 440.0, 48000.0, 0.3f);
        striptest::run (*p, signal, block);
        return std::make_pair (signal, p->getLatencySamples());
    };

    for (int engine : { 1, 2 })
        for (int factor : { 2, 4 })
            badsamples::expectUnusableRatesKeepTheLastUsableOne (
                [&] (std::vector<double> rates) { return render (engine, factor, std::move (rates)); },
                "engine " + std::to_string (engine) + ", " + std::to_string (factor) + "x");
}
