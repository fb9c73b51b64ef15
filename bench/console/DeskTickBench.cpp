// The desk's 33 ms tick with 256 strips shown: with nothing changing (the usual
// case between meter updates) and with every strip's meters moving. Then 48
// strips with and without an open detail view, whose own tick (the mirror's pull
// and the panel's refresh) counts into the desk's.
#include <benchmark/benchmark.h>
#include "console/Console.h"
#include "console/DetailView.h"
#include "tests/console/DeskPeer.h"

namespace
{
struct Desk
{
    explicit Desk (int numStrips)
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

        desktest::pumpUntil ([&] { console->timerCallback(); return console->getNumViews() == numStrips; }, 30000);
        console->timerCallback();
    }

    ~Desk()
    {
        peers.clear();
        console.reset();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Console> console;
    std::vector<std::unique_ptr<desktest::DeskPeer>> peers;
};

// One desk per size, built on first use. A function's own static, so that what the
// desk's construction creates statically is gone only after the desk.
template <int numStrips>
Desk& desk()
{
    static Desk d (numStrips);
    return d;
}

/** Meters of every strip move, and the first strip's fader with them. */
void moveEverything (Desk& d, float& level)
{
    level = level > 0.9f ? 0.1f : level * 1.5f;
    for (auto* s : d.console->getStrips())
    {
        s->outLevel = level;
        s->inLevel = level;
        s->grLevel = level * 10.0f;
    }
    if (auto* first = d.console->getStrips()[0])
        first->values[(size_t) d.console->idsOf (false).indexOf ("fader")] = level;
}

template <int numStrips>
void tickWithDetail (benchmark::State& state, bool withDetail)
{
    auto& d = desk<numStrips>();
    if (d.console->getNumViews() != numStrips)
        state.SkipWithError ("strips did not register");

    if (withDetail)
        d.console->openDetail (*d.console->getStrips()[0]);
    auto* detail = d.console->getDetail();
    if (detail != nullptr)
        detail->stopTimer();   // ticked here, with the desk

    float level = 0.1f;
    for (auto _ : state)
    {
        state.PauseTiming();
        moveEverything (d, level);
        state.ResumeTiming();
        d.console->timerCallback();
        if (detail != nullptr)
            detail->timerCallback();
    }

    if (withDetail)
    {
        d.console->closeDetail();
        desktest::pump (20);
    }
    state.counters["views"] = d.console->getNumViews();
}
}

static void BM_DeskTickSteady (benchmark::State& state)
{
    auto& d = desk<256>();
    if (d.console->getNumViews() != 256)
        state.SkipWithError ("strips did not register");

    for (auto _ : state)
        d.console->timerCallback();

    state.counters["views"] = d.console->getNumViews();
}
BENCHMARK (BM_DeskTickSteady)->Unit (benchmark::kMicrosecond);

static void BM_DeskTickMovingMeters (benchmark::State& state)
{
    auto& d = desk<256>();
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

// The budget: with the view open, the tick costs at most twice the tick without.
static void BM_Desk48Tick (benchmark::State& state)               { tickWithDetail<48> (state, false); }
static void BM_Desk48TickWithDetailView (benchmark::State& state) { tickWithDetail<48> (state, true); }
BENCHMARK (BM_Desk48Tick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Desk48TickWithDetailView)->Unit (benchmark::kMicrosecond);
