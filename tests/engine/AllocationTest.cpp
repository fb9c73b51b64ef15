// The audio callback allocates nothing once it runs. The binary's operator new counts only on
// a thread that asked (tests/common/Allocations.h).
#include <gtest/gtest.h>
#include "common/Allocations.h"
#include "tests/engine/StripTestKit.h"

// Shows that the counter works at all: if it missed allocations, the zero expected by the next
// test would prove nothing. One new and one delete must give 1, so a delete adds nothing to the
// count.
TEST (Allocation, CountingSeesAnAllocation)
{
    ThreadAllocations counter;
    // Through a volatile, so that the compiler cannot drop the pair of new and delete.
    int* volatile p = new int (3);
    delete p;
    EXPECT_EQ (counter.count(), 1);
}

TEST (Allocation, SteadyStateProcessingAllocatesNothing)
{
    using striptest::set;

    struct Case { const char* what; int channels; bool allOn; bool key; float quality; bool editor; int block; };
    const Case cases[] {
        { "defaults stereo", 2, false, false, 0.0f, false, 256 },
        { "everything on, 2x", 2, true, false, 0.0f, true, 256 },
        { "everything on, 4x, key", 2, true, true, 1.0f, true, 256 },
        { "mono, longer host blocks than prepared", 1, true, false, 0.0f, true, 1000 },
    };

    for (const auto& c : cases)
    {
        auto p = std::make_unique<TRProcessor> (striptest::railName);
        juce::AudioProcessor::BusesLayout layout;
        const auto main = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (main);
        layout.inputBuses.add (c.key ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (main);
        ASSERT_TRUE (p->setBusesLayout (layout));

        if (c.allOn)
            for (auto [id, v] : { std::pair<const char*, float> { "hpf_on", 1 }, { "lpf_on", 1 }, { "c_on", 1 },
                                  { "c_thr", -10 }, { "g_on", 1 }, { "g_key", c.key ? 1.0f : 0.0f }, { "eq_on", 1 },
                                  { "eq_dyn", 1 }, { "lg", 0.7f }, { "ch_engine", 2 }, { "ch_bloom", 0.4f },
                                  { "ch_depth", 0.6f }, { "ch_push", 3 } })
                set (*p, id, v);

        set (*p, "quality", c.quality);
        p->openEditors = c.editor ? 1 : 0;
        // Prepared for 256 samples, so the last case's blocks of 1000 are longer than what was
        // announced here.
        p->prepareToPlay (48000.0, 256);

        // Key channels follow the main ones in a single buffer: the key case needs 2 + 2 = 4
        // channels.
        const int totalChannels = c.channels + (c.key ? 2 : 0);
        auto buffer = striptest::sine (totalChannels, c.block, 440.0, 48000.0, 0.5f);
        juce::MidiBuffer midi;
        // One block runs before counting starts, so whatever the first call may allocate is left
        // out.
        p->processBlock (buffer, midi);

        long counted = 0;
        {
            ThreadAllocations counter;
            for (int i = 0; i < 20; ++i)
            {
                // Ten blocks run on fixed settings and ten after the changes. The set calls lie
                // inside the counted stretch, so an allocation they made on this thread would fail
                // the test too.
                if (i == 10)
                {
                    // Parameters moving while playing, as automation does.
                    set (*p, "fader", -6.0f);
                    set (*p, "m2g", 0.8f);
                    set (*p, "ch_engine", 1.0f);
                    p->listenBand = 2;
                }
                p->processBlock (buffer, midi);
            }
            // Read while the counter lives but checked after its scope, which keeps gtest's own
            // work out of the count.
            counted = counter.count();
        }
        EXPECT_EQ (counted, 0) << c.what;
    }
}
