// The strip panel's cost on the message thread: one 33 ms tick with the analyser on and both
// spectrum taps full, and a full repaint with JUCE's software renderer at the nominal size
// and at 1.6 times it (the largest editor).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>
#include "strip_editor/StripPanel.h"

namespace
{
/** A prepared stereo strip with one panel, and a tone to keep its taps full. */
struct Rig
{
    Rig()
    {
        // Dark theme, analyser showing input and output, and no preferences file to poll.
        auto& prefs = kqs::Prefs::get();
        prefs.theme = 2;
        prefs.analyzer = 0;
        prefs.polled = true;
        prefs.lastCheck = juce::Time::getMillisecondCounter();

        processor = std::make_unique<TRProcessor> ("/kqconsole52.rail.stripeditorbench");
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        processor->openEditors = 1;
        panel = std::make_unique<StripPanel> (*processor);
        panel->setVisible (true);

        tone.resize (8192);

        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * (float) (std::sin (0.031 * (double) i) + 0.5 * std::sin (0.47 * (double) i));

        for (int i = 0; i < 4; ++i)
        {
            feed();
            panel->tick();
        }
    }

    /** More than a tick's worth of samples into both taps, and moving meters. */
    void feed()
    {
        processor->inputTap.push (tone.data(), nullptr, (int) tone.size());
        processor->outputTap.push (tone.data(), tone.data(), (int) tone.size());

        for (auto& c : processor->channels)
        {
            c.meters.inPeak = 0.5f;
            c.meters.outPeak = 0.4f;
        }
    }

    std::unique_ptr<TRProcessor> processor;
    std::unique_ptr<StripPanel> panel;
    std::vector<float> tone;
};

// Made on first use and destroyed by main while JUCE still runs.
std::unique_ptr<Rig> theRig;

Rig& rig()
{
    if (theRig == nullptr)
        theRig = std::make_unique<Rig>();

    return *theRig;
}

void paintPanel (juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    rig().panel->paintEntireComponent (g, false);
}
}

static void BM_StripPanelTickAnalyserOn (benchmark::State& state)
{
    auto& r = rig();

    for (auto _ : state)
    {
        r.feed();
        kqs::Prefs::get().lastCheck = juce::Time::getMillisecondCounter();
        const auto start = std::chrono::steady_clock::now();
        r.panel->tick();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
    }
}
BENCHMARK (BM_StripPanelTickAnalyserOn)->UseManualTime()->Unit (benchmark::kMicrosecond);

static void BM_StripPanelFullRepaint (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 10.0f;
    auto& r = rig();
    r.feed();
    r.panel->tick();
    juce::Image image (juce::Image::RGB, juce::roundToInt (1180.0f * scale), juce::roundToInt (740.0f * scale), true,
                       juce::SoftwareImageType());

    for (auto _ : state)
    {
        paintPanel (image, scale);
        benchmark::DoNotOptimize (image.getPixelAt (500, 300));
    }

    state.SetLabel (juce::String (image.getWidth()).toStdString() + " x " + juce::String (image.getHeight()).toStdString());
}
BENCHMARK (BM_StripPanelFullRepaint)->Arg (10)->Arg (16)->Unit (benchmark::kMillisecond);

// What a tick makes the window repaint at the nominal size: the two meters (every tick) and,
// while the analyser shows a signal, the equaliser graph, each with the panel behind it.
static void BM_StripPanelTickRepaint (benchmark::State& state)
{
    auto& r = rig();
    r.feed();
    r.panel->tick();
    auto& p = *r.panel;
    juce::Image image (juce::Image::RGB, 1180, 740, true, juce::SoftwareImageType());
    const bool withGraph = state.range (0) != 0;

    for (auto _ : state)
    {
        juce::Graphics g (image);
        juce::RectangleList<int> dirty;
        dirty.add (p.inputMeter.getBounds());
        dirty.add (p.outputMeter.getBounds());

        if (withGraph)
            dirty.add (p.eqGraph.getBounds());

        g.reduceClipRegion (dirty);
        p.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (950, 200));
    }

    state.SetLabel (withGraph ? "meters and graph" : "meters");
}
BENCHMARK (BM_StripPanelTickRepaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// One analyser frame as the editor lives it: a steady tone (its phase moving from frame to
// frame, as a played one does) reaches the taps, the tick runs, and the panel paints just what
// the tick asked to repaint.
static void BM_StripPanelSpectrumFrame (benchmark::State& state)
{
    /** Collects what the panel and its children ask to repaint. */
    struct Recorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (owner->getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}
        juce::Component* owner = nullptr;
        juce::RectangleList<int> areas;
    };

    auto& r = rig();
    auto& p = *r.panel;
    auto* recorder = new Recorder();
    recorder->owner = &p;
    p.setCachedComponentImage (recorder);
    juce::Image image (juce::Image::ARGB, 1180, 740, true, juce::SoftwareImageType());
    std::vector<float> block (1600);
    double phase = 0.0;
    double area = 0.0;

    for (auto _ : state)
    {
        for (auto& v : block)
        {
            v = 0.3f * (float) std::sin (phase);
            phase += juce::MathConstants<double>::twoPi * 997.0 / 48000.0;
        }

        r.processor->inputTap.push (block.data(), nullptr, (int) block.size());
        r.processor->outputTap.push (block.data(), block.data(), (int) block.size());
        for (auto& c : r.processor->channels)
        {
            c.meters.inPeak = 0.3f;
            c.meters.outPeak = 0.3f;
        }

        kqs::Prefs::get().lastCheck = juce::Time::getMillisecondCounter();
        recorder->areas.clear();
        p.tick();

        juce::Graphics g (image);
        if (g.reduceClipRegion (recorder->areas))
            p.paintEntireComponent (g, false);

        for (const auto& a : recorder->areas)
            area += (double) a.getWidth() * a.getHeight();
    }

    p.setCachedComponentImage (nullptr);
    state.counters["px"] = benchmark::Counter (area / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations()));
}
BENCHMARK (BM_StripPanelSpectrumFrame)->Unit (benchmark::kMicrosecond);

// JUCE's GUI runs for the whole program and shuts down after the panel is gone.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theRig.reset();
    return 0;
}
