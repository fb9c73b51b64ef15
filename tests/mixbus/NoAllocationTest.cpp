#include "MixBusTestUtil.h"
#include <cstdlib>
#include <new>

// Every heap allocation of this test binary goes through here, so that a test can count the
// ones made while it watches.
namespace
{
    std::atomic<bool> watching { false };
    std::atomic<int> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (watching.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);
        return std::malloc (size == 0 ? 1 : size);
    }
}

void* operator new (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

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
            bus->prepareToPlay (48000.0, 256);

            trc::PowerRail strip (rail.c_str());
            auto signal = sine (numChannels, 256 * 40, 48000.0, 440.0, 0.9);
            juce::MidiBuffer midi;

            int counted = 0;
            for (int start = 0; start < signal.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), numChannels, start, 256);
                strip.publishLoad (0.5f);

                allocations.store (0);
                watching.store (start > 0);
                bus->processBlock (block, midi);
                watching.store (false);
                counted += allocations.load();
            }

            // A host block longer than the prepared size is taken in pieces, also without allocating.
            juce::AudioBuffer<float> longBlock (numChannels, 1000);
            longBlock.clear();
            allocations.store (0);
            watching.store (true);
            bus->processBlock (longBlock, midi);
            watching.store (false);
            counted += allocations.load();

            EXPECT_EQ (counted, 0) << "quality " << quality << ", " << numChannels << " channels";
        }
    }
}
