#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include "mixbus/MixBusProcessor.h"

// The mix bus callback, stereo at 48 kHz in blocks of 256, reported as time per stereo frame.
// One row per oversampling factor (2 or 4) of each set-up, named by what it turns on: the
// defaults (summing noise on, compressor and character engine off), compressor with character
// engine 1 and noise, and the bare path (noise off too), which shows what the oversamplers
// alone cost. The defaults at 2x also run in blocks of 32, where the callback's fixed cost
// per block (the power rail's step among it) weighs eight times as much per frame.
namespace
{
    enum class Setup { defaultsNoiseOn, compEngine1NoiseOn, bareNoiseOff };

    void setParam (MBProcessor& bus, const char* id, float plain)
    {
        auto* p = bus.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void mixBusBlock (benchmark::State& state, Setup setup)
    {
        const int factor = (int) state.range (0);
        const int blockSize = (int) state.range (1);
        constexpr double rate = 48000.0;

        // A rail of its own, so that the benchmark does not take part in a running session.
        const auto railName = "/kqc52mb.bench." + std::to_string (::getpid());
        {
            juce::ScopedJuceInitialiser_GUI juce;
            MBProcessor bus (railName.c_str());
            setParam (bus, "quality", factor == 4 ? 1.0f : 0.0f);
            if (setup == Setup::bareNoiseOff)
                setParam (bus, "noise", 0.0f);
            if (setup == Setup::compEngine1NoiseOn)
            {
                setParam (bus, "c_on", 1.0f);
                setParam (bus, "ch_engine", 1.0f);
                setParam (bus, "noise", 1.0f);
            }
            bus.setRateAndBufferSizeDetails (rate, blockSize);
            bus.prepareToPlay (rate, blockSize);

            juce::AudioBuffer<float> source (2, blockSize * 64), block (2, blockSize);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < source.getNumSamples(); ++i)
                    source.setSample (c, i, (float) (0.7 * std::sin (0.031 * i * (1 + c)) + 0.2 * std::sin (0.0023 * i)));

            juce::MidiBuffer midi;
            int position = 0;
            for (auto _ : state)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, source, c, position, blockSize);
                position = (position + blockSize) % source.getNumSamples();
                bus.processBlock (block, midi);
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }

            // Seconds per stereo frame (printed with an SI prefix: 150n is 150 ns).
            state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        }
        ::shm_unlink (railName.c_str());
    }
}

BENCHMARK_CAPTURE (mixBusBlock, defaultsNoiseOn, Setup::defaultsNoiseOn)
    ->ArgNames ({ "factor", "block" })->Args ({ 2, 256 })->Args ({ 4, 256 })->Args ({ 2, 32 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (mixBusBlock, compEngine1NoiseOn, Setup::compEngine1NoiseOn)
    ->ArgNames ({ "factor", "block" })->Args ({ 2, 256 })->Args ({ 4, 256 })->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (mixBusBlock, bareNoiseOff, Setup::bareNoiseOff)
    ->ArgNames ({ "factor", "block" })->Args ({ 2, 256 })->Args ({ 4, 256 })->Unit (benchmark::kMicrosecond);
