// Closing one console-link connection on the desk's side, as the message thread
// does for every lost, silent or refused instance: the socket is shut down
// first, so the reader ends at once instead of after its next poll slice.
#include <benchmark/benchmark.h>
#include "link/LinkConnection.h"
#include "tests/console/DeskPeer.h"

namespace
{
struct QuietConnection : LinkConnection
{
    ~QuietConnection() override { closeWithoutCallbacks(); }
    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock&) override {}
};

juce::ScopedJuceInitialiser_GUI& juceRunning()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    return juce;
}
}

static void BM_DeskSideClose (benchmark::State& state)
{
    juceRunning();
    juce::StreamingSocket listener;
    if (! listener.createListener (0, "127.0.0.1"))
    {
        state.SkipWithError ("no listener");
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::StreamingSocket instance;
        instance.connect ("127.0.0.1", listener.getBoundPort(), 1000);
        QuietConnection desk;
        const bool up = desk.takeSocket (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection()));
        juce::Thread::sleep (20); // the reader is now waiting for data, as in a live desk
        state.ResumeTiming();

        desk.disconnect();

        state.PauseTiming();
        if (! up)
            state.SkipWithError ("connection refused");
        desktest::pump (1); // deliver the posted callbacks
        state.ResumeTiming();
    }
}
BENCHMARK (BM_DeskSideClose)->Unit (benchmark::kMillisecond)->Iterations (20);
