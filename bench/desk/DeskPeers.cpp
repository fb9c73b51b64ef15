// Fake instances for the desk's CPU measurement (bench/console/desk_cpu.sh): a number of strips and
// optionally a mix bus connect to a desk, say "hello" and then send "meters" every 50 ms, with
// levels that keep every meter moving.
//
// Each one sends from a thread of its own on its own clock, as real instances do (every
// instance's link has its own timer, started whenever its host loaded it): their phases are
// spread evenly over the 50 ms, so their messages reach the desk one by one, never together.
// Usage: kq_desk_peers <port> <strips> <master 0|1> <seconds>
#include "tests/console/DeskPeer.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
    constexpr double intervalMs = 50.0;

    juce::ValueTree metersAt (double t, size_t index, bool master)
    {
        // A level that swings through the meters' whole scale about once a second,
        // each strip at its own phase, and a reduction that follows it.
        const double phase = t * 2.0 * juce::MathConstants<double>::pi * 0.9 + 0.7 * (double) index;
        const double db = -30.0 + 27.0 * (0.5 + 0.5 * std::sin (phase));
        const double level = std::pow (10.0, db / 20.0);

        juce::ValueTree m ("meters");
        m.setProperty ("in", level, nullptr);
        m.setProperty ("out", level, nullptr);
        m.setProperty ("gr", juce::jmax (0.0, (db + 18.0) * 0.5), nullptr);
        m.setProperty ("gate", 0.0, nullptr);

        if (master)
        {
            m.setProperty ("pkL", level, nullptr);
            m.setProperty ("pkR", level * 0.8, nullptr);
            m.setProperty ("vuL", db + 8.0, nullptr);
            m.setProperty ("vuR", db + 6.0, nullptr);
        }

        return m;
    }

    // One instance's timer: a message at start + offset, then every interval after it.
    void sendMeters (desktest::DeskPeer& peer, size_t index, bool master,
                     std::chrono::steady_clock::time_point first, std::chrono::steady_clock::time_point end)
    {
        const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                  std::chrono::duration<double, std::milli> (intervalMs));
        auto next = first;

        for (int tick = 0; next < end; ++tick, next += interval)
        {
            std::this_thread::sleep_until (next);

            if (! peer.send (metersAt (tick * intervalMs / 1000.0, index, master)))
                return;
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: %s <port> <strips> <master 0|1> <seconds>\n", argv[0]);
        return 2;
    }

    const int port = std::atoi (argv[1]);
    const int numStrips = std::atoi (argv[2]);
    const bool withMaster = std::atoi (argv[3]) != 0;
    const double seconds = std::atof (argv[4]);

    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<desktest::DeskPeer>> peers;

    for (int i = 0; i < numStrips + (withMaster ? 1 : 0); ++i)
    {
        const bool master = i == numStrips;
        auto peer = std::make_unique<desktest::DeskPeer>();

        if (! peer->connect (port))
        {
            std::fprintf (stderr, "no desk on port %d\n", port);
            return 1;
        }

        peer->hello ("cpu-" + juce::String (i), i + 1, master ? "master" : "strip",
                     master ? juce::String() : "Traccia " + juce::String (i + 1), "ff3366cc");
        peers.push_back (std::move (peer));
    }

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                 std::chrono::duration<double> (seconds));
    std::vector<std::thread> timers;

    for (size_t i = 0; i < peers.size(); ++i)
    {
        const auto offset = std::chrono::duration<double, std::milli> (intervalMs * (double) i / (double) peers.size());
        timers.emplace_back (sendMeters, std::ref (*peers[i]), i, i == (size_t) numStrips,
                             start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (offset), end);
    }

    for (auto& t : timers)
        t.join();

    return 0;
}
