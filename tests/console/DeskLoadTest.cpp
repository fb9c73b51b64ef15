// 256 instances from four processes at once: every one is registered and
// shown, their values arrive, nothing is lost, and all go when they quit.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "console/RemoteStrip.h"
#include "tests/console/DeskPeer.h"
#include <cstdlib>

using desktest::DeskPeer;
using desktest::pumpUntil;

namespace
{
// Used by the parent for the expected total and by each child for its number of peers: 4 * 64 =
// 256.
constexpr int processes = 4, perProcess = 64;
}

TEST (DeskLoad, TwoHundredFiftySixInstancesFromFourProcesses)
{
    const int port = desktest::freePort();
    Console console (port);
    ASSERT_TRUE (console.startListening());
    console.setSize (1300, 700);
    console.startTimer (33);

    // The file's absence means carry on and its creation tells all the children to stop, so it
    // must not exist when they start.
    const auto stopFile = juce::File::createTempFile ("deskload.stop");
    stopFile.deleteFile();

    std::vector<std::unique_ptr<juce::ChildProcess>> children;
    for (int k = 0; k < processes; ++k)
    {
        ::setenv ("KQ_DESK_LOAD_PORT", juce::String (port).toRawUTF8(), 1);
        ::setenv ("KQ_DESK_LOAD_INDEX", juce::String (k).toRawUTF8(), 1);
        ::setenv ("KQ_DESK_LOAD_STOP", stopFile.getFullPathName().toRawUTF8(), 1);
        // A child takes its copy of the variables when it starts, so the next turn can change the
        // index. The port is unset after the loop because its presence is what makes the Child
        // test run instead of skip.
        children.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (children.back()->start (juce::StringArray { juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
                                                                 "--gtest_filter=DeskLoad.Child" }));
    }
    ::unsetenv ("KQ_DESK_LOAD_PORT");

    const int total = processes * perProcess;
    const int faderIndex = console.idsOf (false).indexOf ("fader");
    // True for an empty desk too, so the wait below tests the number of views first. The level
    // 0.25 is exact in binary and can be compared directly.
    auto allValuesIn = [&]
    {
        for (auto* s : console.getStrips())
            if (std::abs (s->values[(size_t) faderIndex] - 0.5f) > 1.0e-6f || s->outLevel != 0.25f)
                return false;
        return true;
    };
    EXPECT_TRUE (pumpUntil ([&] { return console.getNumViews() == total && allValuesIn(); }, 30000));

    // Every instance once, in the order of its seq.
    juce::StringArray ids;
    // Duplicates are dropped here, so the size reaches the total only if all ids differ.
    for (int i = 0; i < console.getNumViews(); ++i)
        ids.addIfNotAlreadyThere (console.getView (i)->getConnection().id);
    EXPECT_EQ (ids.size(), total);
    // Each process numbers its peers from 1 to 64, so every seq occurs four times and neighbours
    // may be equal.
    for (int i = 1; i < console.getStrips().size(); ++i)
        EXPECT_LE (console.getStrips()[i - 1]->seq, console.getStrips()[i]->seq);

    // The children go on sending meters during this half second, and no view may disappear under
    // that load.
    desktest::pump (500);
    EXPECT_EQ (console.getNumViews(), total);

    stopFile.create();
    for (auto& c : children)
    {
        EXPECT_TRUE (c->waitForProcessToFinish (20000));
        EXPECT_EQ (c->getExitCode(), 0u) << c->readAllProcessOutput();
    }
    stopFile.deleteFile();

    EXPECT_TRUE (pumpUntil ([&] { return console.getNumViews() == 0 && console.getNumConnections() == 0; }, 10000));
}

// One of the instance processes: skipped unless the load test started it.
TEST (DeskLoad, Child)
{
    const char* portText = std::getenv ("KQ_DESK_LOAD_PORT");
    if (portText == nullptr)
        GTEST_SKIP() << "runs only as a child of the load test";

    const int port = juce::String (portText).getIntValue();
    const int index = juce::String (std::getenv ("KQ_DESK_LOAD_INDEX")).getIntValue();
    const juce::File stop (juce::String (std::getenv ("KQ_DESK_LOAD_STOP")));

    std::vector<std::unique_ptr<DeskPeer>> peers;
    for (int i = 0; i < perProcess; ++i)
    {
        // Peer 17 of process 2 becomes "load-2-17" with seq 18: the id is unique across the
        // processes, the seq only within one.
        auto p = std::make_unique<DeskPeer>();
        ASSERT_TRUE (p->connect (port));
        ASSERT_TRUE (p->hello ("load-" + juce::String (index) + "-" + juce::String (i), i + 1));
        juce::ValueTree params ("params");
        params.setProperty ("fader", 0.5, nullptr);
        ASSERT_TRUE (p->send (params));
        peers.push_back (std::move (p));
    }

    // One tree serves all peers and rounds; its "out" is the 0.25 that the parent looks for in
    // outLevel.
    juce::ValueTree meters ("meters");
    meters.setProperty ("in", 0.25, nullptr);
    meters.setProperty ("out", 0.25, nullptr);
    meters.setProperty ("gr", 0.0, nullptr);
    meters.setProperty ("gate", 0.0, nullptr);

    // Stream meters as instances do, until the parent is done (bounded).
    const auto end = juce::Time::getMillisecondCounter() + 40000;
    // The 40 s limit ends the child even if the parent dies without creating the file, and is
    // longer than the 30 s the parent may wait for the values.
    while (! stop.exists() && juce::Time::getMillisecondCounter() < end)
    {
        for (auto& p : peers)
        {
            ASSERT_FALSE (p->isClosedByDesk());
            ASSERT_TRUE (p->send (meters));
        }
        juce::Thread::sleep (50);
    }

    // As all ids differ, the desk has no cause to send any peer a "newid".
    for (auto& p : peers)
        EXPECT_TRUE (p->received ("newid").empty());
}
