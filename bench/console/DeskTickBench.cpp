// The desk's 33 ms tick with 256 strips shown: with nothing changing (the usual
// case between meter updates) and with every strip's meters moving.
#include <benchmark/benchmark.h>
#include "console/Console.h"
#include "tests/console/DeskPeer.h"

namespace
{
constexpr int numStrips = 256;

struct Desk256
{
    Desk256()
    {
        console = std::make_unique<Console> (desktest::freePort());
        console->startListening();
        console->setSize (1300, 700);

        for (int i = 0; i < numStrips; ++i)
        {
            peers.push_back (std::make_unique<desktest::DeskPeer>());
            peers.back()->connect (console->getPort());
            peers.back()->hello ("bench-" + juce::String (i), i + 1);
        }

        desktest::pumpUntil ([this] { console->timerCallback(); return console->getNumViews() == numStrips; }, 30000);
        console->timerCallback();
    }

    ~Desk256()
    {
        peers.clear();
        console.reset();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Console> console;
    std::vector<std::unique_ptr<desktest::DeskPeer>> peers;
};

Desk256& desk()
{
    static Desk256 d;
    return d;
}
}

static void BM_DeskTickSteady (benchmark::State& state)
{
    auto& d = desk();
    if (d.console->getNumViews() != numStrips)
        state.SkipWithError ("strips did not register");

    for (auto _ : state)
        d.console->timerCallback();

    state.counters["views"] = d.console->getNumViews();
}
BENCHMARK (BM_DeskTickSteady)->Unit (benchmark::kMicrosecond);

static void BM_DeskTickMovingMeters (benchmark::State& state)
{
    auto& d = desk();
    float level = 0.1f;

    for (auto _ : state)
    {
        state.PauseTiming();
        level = level > 0.9f ? 0.1f : level * 1.5f;
        for (auto* s : d.console->getStrips())
        {
            s->outLevel = level;
            s->grLevel = level * 10.0f;
        }
        state.ResumeTiming();
        d.console->timerCallback();
    }
}
BENCHMARK (BM_DeskTickMovingMeters)->Unit (benchmark::kMicrosecond);
