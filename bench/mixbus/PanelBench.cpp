// The mix bus panel's costs on the message thread: one full repaint at its nominal 900 x 650
// with JUCE's software renderer (a busy panel: compressor reducing, meters moving, a rail
// owner), one tick of its 33 ms refresh while the meters move, and that tick with the
// painting it asks for.
#include <benchmark/benchmark.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include "mixbus/MBPanel.h"
#include "mixbus/MixBusProcessor.h"
#include "tests/common/RepaintRecorder.h"

namespace
{
    struct BusyPanel
    {
        BusyPanel()
        {
            for (auto [id, v] : { std::pair<const char*, float> { "c_on", 1 }, { "ch_engine", 1 }, { "sag", 0.5f } })
            {
                auto* p = bus.parameters.getParameter (id);
                p->setValueNotifyingHost (p->convertTo0to1 (v));
            }

            bus.grDb.store (4.5f);
            bus.currentSag.store (1.2f);
            bus.rail.isOwner.store (true);
            panel.tick();
        }

        ~BusyPanel() { ::shm_unlink (railName.c_str()); }

        void move (int i)
        {
            bus.peakHold[0].store (0.2f + 0.1f * (float) (i % 7));
            bus.peakHold[1].store (0.3f + 0.05f * (float) (i % 11));
            bus.vuDb[0].store (-6.0f + (float) (i % 5));
            bus.vuDb[1].store (-7.0f + (float) (i % 3));
            bus.grDb.store (3.0f + 0.2f * (float) (i % 9));
        }

        juce::ScopedJuceInitialiser_GUI juce;
        std::string railName = "/kqc52mb.panelbench." + std::to_string (::getpid());
        MBProcessor bus { railName.c_str() };
        MBPanel panel { bus };
    };
}

static void BM_PanelFullRepaint (benchmark::State& state)
{
    BusyPanel busy;
    juce::Image image (juce::Image::ARGB, 900, 650, true, juce::SoftwareImageType());
    int i = 0;

    for (auto _ : state)
    {
        busy.move (i++);
        busy.panel.tick();
        juce::Graphics g (image);
        busy.panel.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 325));
    }
}
BENCHMARK (BM_PanelFullRepaint)->Unit (benchmark::kMillisecond);

static void BM_PanelTick (benchmark::State& state)
{
    BusyPanel busy;
    int i = 0;

    for (auto _ : state)
    {
        busy.move (i++);
        busy.panel.tick();
    }
}
BENCHMARK (BM_PanelTick)->Unit (benchmark::kMicrosecond);

// A tick as the plug-in window lives it while the meters move: the tick, then the panel
// painted where the tick asked it to be (px: the area painted per tick).
static void BM_PanelTickAndRepaint (benchmark::State& state)
{
    BusyPanel busy;
    busy.panel.setVisible (true);
    auto& recorder = recordRepaints (busy.panel);
    juce::Image image (juce::Image::ARGB, 900, 650, true, juce::SoftwareImageType());
    int i = 0;
    double area = 0.0;

    for (auto _ : state)
    {
        busy.move (i++);
        recorder.clear();
        busy.panel.tick();
        const auto dirty = recorder.whole ? juce::RectangleList<int> (busy.panel.getLocalBounds()) : recorder.region();
        juce::Graphics g (image);

        if (g.reduceClipRegion (dirty))
            busy.panel.paintEntireComponent (g, false);

        for (const auto& r : dirty)
            area += (double) r.getWidth() * r.getHeight();
    }

    busy.panel.setCachedComponentImage (nullptr);
    state.counters["px"] = benchmark::Counter (area / (double) std::max ((benchmark::IterationCount) 1, state.iterations()));
}
BENCHMARK (BM_PanelTickAndRepaint)->Unit (benchmark::kMicrosecond);
