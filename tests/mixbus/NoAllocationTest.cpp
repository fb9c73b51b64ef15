// The audio callback allocates nothing after its first block. The binary's operator new counts
// only on a thread that asked (tests/common/Allocations.h).
#include "MixBusTestUtil.h"
#include "common/Allocations.h"
#include "mixbus/MBPanel.h"

// Both tests share one scheme: build a bus on its own rail, make one uncounted warm-up call, then
// open a ThreadAllocations scope around each later call and add up what it saw. Setup, signal
// buffers and parameter changes stay outside those scopes, so the zero expected at the end speaks
// for processBlock or tick alone.
TEST (MixBusRealtime, NoHeapAllocationAfterTheFirstBlock)
{
    using namespace mbtest;

    for (const int quality : { 0, 1 })
    {
        for (const int numChannels : { 1, 2 })
        {
            TestRail rail;
            auto bus = makeBus (rail, 48000.0, 256, numChannels, true);
            setParam (*bus, "quality", (float) quality);
            setParam (*bus, "c_on", 1.0f);
            setParam (*bus, "ch_engine", 1.0f);
            setParam (*bus, "ch_bloom", 0.5f);
            setParam (*bus, "sag", 1.0f);
            // makeBus prepared the bus before these parameters were set, so it is prepared again
            // with them in place.
            bus->prepareToPlay (48000.0, 256);

            trc::PowerRail strip (rail.c_str());
            auto signal = sine (numChannels, 256 * 40, 48000.0, 440.0, 0.9);
            juce::MidiBuffer midi;

            int counted = 0;
            for (int start = 0; start < signal.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), numChannels, start, 256);
                strip.publishLoad (0.5f);

                // Of the 40 blocks, the first is the warm-up and the other 39 are counted.
                if (start == 0)
                {
                    bus->processBlock (block, midi);
                    continue;
                }

                const ThreadAllocations counter;
                bus->processBlock (block, midi);
                counted += (int) counter.count();
            }

            // A host block longer than the prepared size is taken in pieces, also without allocating.
            juce::AudioBuffer<float> longBlock (numChannels, 1000);
            longBlock.clear();
            {
                // The buffer allocates its own samples, so counting starts after it. 1000 samples
                // are 3 * 256 + 232, which leaves a short last piece.
                const ThreadAllocations counter;
                bus->processBlock (longBlock, midi);
                counted += (int) counter.count();
            }

            EXPECT_EQ (counted, 0) << "quality " << quality << ", " << numChannels << " channels";
        }
    }
}

TEST (MixBusRealtime, PanelTickAllocatesNothingAfterTheFirst)
{
    using namespace mbtest;
    TestRail rail;
    auto bus = makeBus (rail, 48000.0, 256, 2, true);
    setParam (*bus, "c_on", 1.0f);
    MBPanel panel (*bus);
    panel.tick();

    // Everything a tick can see move: meters, reduction, VU, parameters and their choices.
    long counted = 0;
    for (int i = 0; i < 200; ++i)
    {
        // The periods 50, 7 and 13 differ, so the meter values keep meeting in new combinations;
        // the VU runs from -20 to -8.
        bus->peakHold[0].store (0.01f * (float) (i % 50));
        bus->peakHold[1].store (0.5f);
        bus->grDb.store ((float) (i % 7));
        bus->vuDb[0].store ((float) (i % 13) - 20.0f);

        // Flips the choice at i = 0, 20 ... 180, ten times in all, before the counter opens, so
        // that just the panel's response to it is counted.
        if (i % 20 == 0)
        {
            auto* quality = bus->parameters.getParameter ("quality");
            quality->setValueNotifyingHost (quality->getValue() > 0.5f ? 0.0f : 1.0f);
        }

        const ThreadAllocations counter;
        panel.tick();
        counted += counter.count();
    }
    EXPECT_EQ (counted, 0);
}
