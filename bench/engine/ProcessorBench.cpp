// Cost of the channel strip's audio callback, in nanoseconds per stereo frame at 48 kHz
// (counter "ns_per_frame", wall time on one core), with blocks of 256 samples unless the name
// says 32. Targets: defaults at 2x <= 22, every section on with engine 1 at 2x <= 85 and at
// 4x <= 140, with engine 2 at 4x <= 155; defaults at block 32 cost at most 1.3 times block 256
// per frame. The hard-working compressor case reports its mean reduction ("reduction_db").
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include "engine/PluginProcessor.h"
#include <chrono>
#include <initializer_list>
#include <utility>

namespace
{
    constexpr double sampleRate = 48000.0;

    void set (TRProcessor& p, const char* id, float plainValue)
    {
        if (auto* param = p.parameters.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    void everySectionOn (TRProcessor& p, int engine)
    {
        for (auto [id, v] : std::initializer_list<std::pair<const char*, float>> {
                 { "hpf_on", 1 }, { "hpf", 0.4f }, { "lpf_on", 1 }, { "lpf", 0.8f },
                 { "c_on", 1 }, { "c_thr", -6 }, { "c_rat", 4 }, { "c_gain", 3 },
                 { "g_on", 1 }, { "g_thr", -20 },
                 { "eq_on", 1 }, { "lg", 0.6f }, { "m1g", 0.4f }, { "m2g", 0.62f }, { "hg", 0.58f }, { "h_shelf", 1 },
                 { "ch_bloom", 0.5f }, { "ch_depth", 0.5f } })
            set (p, id, v);

        set (p, "ch_engine", (float) engine);
    }

    // The compressor alone, pulled far over its threshold at a high ratio: about 14 dB of reduction
    // on the test signal, so that its attack path runs most of the time.
    void compressorHard (TRProcessor& p)
    {
        for (auto [id, v] : std::initializer_list<std::pair<const char*, float>> {
                 { "c_on", 1 }, { "c_pull", 1 }, { "c_thr", 2 }, { "c_rat", 9 }, { "c_gain", 10 } })
            set (p, id, v);
    }

    // A programme-like test signal: a few partials with a slow envelope, about -12 dBFS.
    void fillSource (juce::AudioBuffer<float>& source)
    {
        juce::Random random (42);

        for (int c = 0; c < source.getNumChannels(); ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                const double t = i / sampleRate;
                const double env = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.0 * t);
                const double tone = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 3.0 * c) * t)
                                  + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 2300.0 * t);
                source.setSample (c, i, (float) (env * tone + 0.02 * (random.nextFloat() - 0.5f)));
            }
    }

    enum class Setup { defaults, allOn, compressorHard };

    void run (benchmark::State& state, Setup setup, int engine, bool fourTimes, int blockSize)
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        TRProcessor p;

        if (setup == Setup::allOn)
            everySectionOn (p, engine);
        else if (setup == Setup::compressorHard)
            compressorHard (p);

        set (p, "quality", fourTimes ? 1.0f : 0.0f);
        p.prepareToPlay (sampleRate, blockSize);

        // One second of source, fed block after block so that the detectors see programme.
        juce::AudioBuffer<float> source (2, (int) sampleRate);
        fillSource (source);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        double reduction = 0.0;
        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            if (position + blockSize > source.getNumSamples())
                position = 0;

            buffer.copyFrom (0, 0, source, 0, position, blockSize);
            buffer.copyFrom (1, 0, source, 1, position, blockSize);
            position += blockSize;

            p.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            reduction += p.channels[0].meters.compGr.load (std::memory_order_relaxed);
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        state.counters["ns_per_frame"] = elapsed.count() / ((double) state.iterations() * blockSize);

        if (setup == Setup::compressorHard)
            state.counters["reduction_db"] = reduction / (double) state.iterations();
    }
}

static void Defaults2x (benchmark::State& s)              { run (s, Setup::defaults, 0, false, 256); }
static void Defaults2x_Block32 (benchmark::State& s)      { run (s, Setup::defaults, 0, false, 32); }
static void Defaults4x (benchmark::State& s)              { run (s, Setup::defaults, 0, true, 256); }
static void AllOnEngine1_2x (benchmark::State& s)         { run (s, Setup::allOn, 1, false, 256); }
static void AllOnEngine1_2x_Block32 (benchmark::State& s) { run (s, Setup::allOn, 1, false, 32); }
static void AllOnEngine1_4x (benchmark::State& s)         { run (s, Setup::allOn, 1, true, 256); }
static void AllOnEngine1_4x_Block32 (benchmark::State& s) { run (s, Setup::allOn, 1, true, 32); }
static void AllOnEngine2_2x (benchmark::State& s)         { run (s, Setup::allOn, 2, false, 256); }
static void AllOnEngine2_4x (benchmark::State& s)         { run (s, Setup::allOn, 2, true, 256); }
static void CompressorHard2x (benchmark::State& s)        { run (s, Setup::compressorHard, 0, false, 256); }
static void CompressorHard4x (benchmark::State& s)        { run (s, Setup::compressorHard, 0, true, 256); }

BENCHMARK (Defaults2x);
BENCHMARK (Defaults2x_Block32);
BENCHMARK (Defaults4x);
BENCHMARK (AllOnEngine1_2x);
BENCHMARK (AllOnEngine1_2x_Block32);
BENCHMARK (AllOnEngine1_4x);
BENCHMARK (AllOnEngine1_4x_Block32);
BENCHMARK (AllOnEngine2_2x);
BENCHMARK (AllOnEngine2_4x);
BENCHMARK (CompressorHard2x);
BENCHMARK (CompressorHard4x);
