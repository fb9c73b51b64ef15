// The analyser's share of the strip panel's tick (drain and transform of both taps, the two
// display curves) and a full repaint of the equaliser graph at its size in the 1180 x 740
// layout, with JUCE's software renderer.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include "engine/PluginProcessor.h"
#include "strip_editor/EqGraph.h"
#include "strip_editor/SpectrumAnalyzer.h"
#include "tests/common/BareProcessor.h"

namespace
{
    struct StripTree : BareProcessor
    {
        StripTree() : state (*this, nullptr, "PARAMS", TRProcessor::createLayout()) {}

        void set (const char* id, float plain)
        {
            auto* p = state.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        }

        juce::AudioProcessorValueTreeState state;
    };

    /** What the audio thread leaves in a tap between two ticks when the panel fell behind. */
    void fillTap (trc::SpectrumTap& tap, double cycles)
    {
        static float block[1024];
        for (int i = 0, n = tap.size - 1 - tap.getNumReady(); i < n; i += 1024)
        {
            for (int k = 0; k < 1024; ++k)
                block[k] = 0.25f * (float) std::sin (cycles * (i + k)) + 0.01f * (float) ((k * 7919) % 101 - 50) / 50.0f;
            tap.push (block, nullptr, std::min (1024, n - i));
        }
    }

    /** A busy graph: analyser showing, every band and both filters in, a node hovered. */
    struct BusyGraph
    {
        BusyGraph()
        {
            for (auto [id, v] : { std::pair<const char*, float> { "eq_on", 1 }, { "m1g", 0.8f }, { "m2g", 0.3f },
                                  { "hg", 0.65f }, { "h_shelf", 1 }, { "lg", 0.4f }, { "hpf_on", 1 }, { "lpf_on", 1 } })
                tree.set (id, v);

            graph.setSize (864, 250);
            graph.soloBand = &listen;
            graph.hoverNode = 1;

            for (size_t i = 0; i < graph.outCurve.size(); ++i)
            {
                graph.outCurve[i] = -50.0f + 20.0f * std::sin ((float) i * 0.02f);
                graph.inCurve[i] = -60.0f + 15.0f * std::cos ((float) i * 0.03f);
            }
        }

        juce::ScopedJuceInitialiser_GUI juce;
        StripTree tree;
        EqGraph graph { tree.state };
        std::atomic<int> listen { -1 };
    };
}

static void BM_AnalyserBothTapsFull (benchmark::State& state)
{
    trc::SpectrumAnalyzer analyser;
    trc::SpectrumTap in, out;

    for (auto _ : state)
    {
        fillTap (in, 0.031);
        fillTap (out, 0.047);

        const auto start = std::chrono::steady_clock::now();
        analyser.update (in, out);
        benchmark::DoNotOptimize (analyser.outSpectrum.data());
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK (BM_AnalyserBothTapsFull)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void BM_AnalyserOneTickOfAudio (benchmark::State& state)
{
    // 33 ms of 48 kHz audio per tap: the steady case while the panel keeps up.
    trc::SpectrumAnalyzer analyser;
    trc::SpectrumTap in, out;
    std::vector<float> block (1600, 0.1f);

    for (auto _ : state)
    {
        in.push (block.data(), nullptr, 1600);
        out.push (block.data(), nullptr, 1600);
        analyser.update (in, out);
        benchmark::DoNotOptimize (analyser.outSpectrum.data());
    }
}
BENCHMARK (BM_AnalyserOneTickOfAudio)->Unit (benchmark::kMicrosecond);

static void BM_EqGraphPushSpectrum (benchmark::State& state)
{
    BusyGraph b;
    trc::SpectrumAnalyzer analyser;
    for (size_t k = 0; k < analyser.inSpectrum.size(); ++k)
        analyser.inSpectrum[k] = analyser.outSpectrum[k] = 1e-4f / (1.0f + (float) k);
    analyser.inFresh = analyser.outFresh = true;

    for (auto _ : state)
    {
        b.graph.pushSpectrum (analyser, 48000.0);
        benchmark::DoNotOptimize (b.graph.outCurve.data());
    }
}
BENCHMARK (BM_EqGraphPushSpectrum)->Unit (benchmark::kMicrosecond);

static void BM_EqGraphRepaint (benchmark::State& state)
{
    // The graph as the panel draws it: at 1x, or inside a window scaled by 1.6.
    BusyGraph b;
    const float scale = (float) state.range (0) / 10.0f;
    juce::Image image (juce::Image::ARGB, (int) std::ceil (864 * scale), (int) std::ceil (250 * scale), true,
                       juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        b.graph.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_EqGraphRepaint)->Arg (10)->Arg (16)->Unit (benchmark::kMillisecond);
