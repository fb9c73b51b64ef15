#pragma once
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include "mixbus/MixBusProcessor.h"

namespace mbtest
{
    /** A shared rail object of its own for one test, so that tests running in parallel (and
        strips of other suites) do not meet on the product's rail. Removed at the end. */
    struct TestRail
    {
        TestRail()
        {
            static std::atomic<int> counter { 0 };
            name = "/kqc52mb.test." + std::to_string (::getpid()) + "." + std::to_string (counter++);
            ::shm_unlink (name.c_str());
        }

        /** Takes an existing name (a child process joining its parent's rail); not removed. */
        explicit TestRail (std::string existing) : name (std::move (existing)), owned (false) {}

        ~TestRail()
        {
            if (owned)
                ::shm_unlink (name.c_str());
        }

        const char* c_str() const { return name.c_str(); }

        std::string name;
        bool owned = true;
    };

    /** Sets a parameter to a plain value, as a host would. */
    inline void setParam (MBProcessor& processor, const char* id, float plain)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    /** A prepared stereo (or mono) mix bus on a test rail, with the summing noise off unless asked. */
    inline std::unique_ptr<MBProcessor> makeBus (const TestRail& rail, double sampleRate, int blockSize,
                                                 int numChannels = 2, bool noise = false)
    {
        auto bus = std::make_unique<MBProcessor> (rail.c_str());
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        bus->setBusesLayout (layout);
        setParam (*bus, "noise", noise ? 1.0f : 0.0f);
        bus->setRateAndBufferSizeDetails (sampleRate, blockSize);
        bus->prepareToPlay (sampleRate, blockSize);
        return bus;
    }

    /** Runs a whole signal through the processor in blocks of blockSize. */
    inline void processInBlocks (MBProcessor& bus, juce::AudioBuffer<float>& signal, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int length = juce::jmin (blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
            bus.processBlock (view, midi);
        }
    }

    /** numChannels channels of a sine (channel 1 at 1.3 times the frequency). */
    inline juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate,
                                          double hz, double amplitude)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi
                                                                       * hz * (1.0 + 0.3 * c) * i / sampleRate)));
        return buffer;
    }

    inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
    {
        double sum = 0.0;
        for (int i = start; i < start + count; ++i)
            sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
        return std::sqrt (sum / count);
    }
}
