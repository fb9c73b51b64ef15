#include "MixBusTestUtil.h"
#include "mixbus/RailOwner.h"
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace mbtest;

namespace
{
    constexpr const char* childModeVariable = "KQ_MIXBUS_RAIL_CHILD";
    constexpr const char* childRailVariable = "KQ_MIXBUS_RAIL_NAME";
    constexpr int commandFd = 3, reportFd = 4;

    /** This test binary run again as a second process, talking over two pipes. */
    struct ChildProcess
    {
        ChildProcess (const char* mode, const std::string& railName)
        {
            int toChild[2], fromChild[2];
            if (::pipe2 (toChild, O_CLOEXEC) != 0 || ::pipe2 (fromChild, O_CLOEXEC) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, toChild[0], commandFd);
            posix_spawn_file_actions_adddup2 (&actions, fromChild[1], reportFd);

            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e)
                env.emplace_back (*e);
            env.push_back (std::string (childModeVariable) + "=" + mode);
            env.push_back (std::string (childRailVariable) + "=" + railName);
            std::vector<char*> envp;
            for (auto& e : env)
                envp.push_back (e.data());
            envp.push_back (nullptr);

            std::string self = "/proc/self/exe", filter = "--gtest_filter=RailChild.Run";
            char* argv[] = { self.data(), filter.data(), nullptr };

            if (::posix_spawn (&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            ::close (toChild[0]);
            ::close (fromChild[1]);
            commands = toChild[1];
            reports = fromChild[0];
        }

        ~ChildProcess()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
            ::close (commands);
            ::close (reports);
        }

        /** One report line, or an empty string when none came within timeoutMs. */
        std::string readLine (int timeoutMs)
        {
            std::string line;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (juce::Time::getMillisecondCounter() < end)
            {
                pollfd p { reports, POLLIN, 0 };
                if (::poll (&p, 1, 10) <= 0)
                    continue;
                char c;
                if (::read (reports, &c, 1) != 1)
                    break;
                if (c == '\n')
                    return line;
                line += c;
            }
            return {};
        }

        void send (const std::string& line)
        {
            const auto text = line + "\n";
            ASSERT_EQ (::write (commands, text.data(), text.size()), (ssize_t) text.size());
        }

        int exitStatus()
        {
            int status = 0;
            ::waitpid (pid, &status, 0);
            pid = -1;
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }

        pid_t pid = -1;
        int commands = -1, reports = -1;
    };

    void report (const std::string& line)
    {
        const auto text = line + "\n";
        (void) ::write (reportFd, text.data(), text.size());
    }

    std::string awaitCommand()
    {
        std::string line;
        char c;
        while (::read (commandFd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    void processOneBlock (MBProcessor& bus)
    {
        auto block = sine (2, 256, 48000.0, 440.0, 0.25);
        juce::MidiBuffer midi;
        bus.processBlock (block, midi);
    }

    // Strips that keep publishing loads on the test rail.
    struct Strips
    {
        Strips (const TestRail& rail, int count)
        {
            for (int i = 0; i < count; ++i)
                handles.push_back (std::make_unique<trc::PowerRail> (rail.c_str()));
        }

        void publish (float load)
        {
            for (auto& h : handles)
                h->publishLoad (load);
        }

        std::vector<std::unique_ptr<trc::PowerRail>> handles;
    };
}

//==============================================================================
// The second process of the two-process tests; skipped in a normal run.
TEST (RailChild, Run)
{
    const char* mode = std::getenv (childModeVariable);
    const char* railName = std::getenv (childRailVariable);
    if (mode == nullptr || railName == nullptr)
        GTEST_SKIP() << "runs only as the second process of a rail test";

    auto bus = makeBus (TestRail (railName), 48000.0, 256);

    if (juce::String (mode) == "follow")
    {
        // Follows the parent's owner and uses its sag, until the parent destroys its owner.
        processOneBlock (*bus);
        report ((bus->rail.isOwner.load() ? "owner " : "follower ") + juce::String (bus->currentSag.load(), 6).toStdString());

        if (awaitCommand() == "released")
        {
            processOneBlock (*bus);
            report (bus->rail.isOwner.load() ? "owner" : "follower");
        }
    }
    else if (juce::String (mode) == "own")
    {
        // Owns the rail and keeps its heartbeat going until it is killed.
        for (int i = 0; i < 4000; ++i)
        {
            processOneBlock (*bus);
            if (i == 0)
                report (bus->rail.isOwner.load() ? "owner" : "follower");
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
}

//==============================================================================
TEST (RailOwner, SagTargetsAndTimeConstants)
{
    const double ref = RailOwner::referenceLoad;
    struct Case { double load, knob, expected; };
    for (const auto& c : { Case { 0.0, 1.0, 0.0 }, Case { ref, 1.0, 0.0 }, Case { 2 * ref, 0.5, 1.5 },
                           Case { 8 * ref, 1.0, 4.0 }, Case { 8 * ref, 0.0, 0.0 } })
        EXPECT_NEAR (RailOwner::targetSag (c.load, c.knob), c.expected, 1e-12) << c.load << " at " << c.knob;

    // A step to 4 dB reaches 1 - 1/e of it after 15 ms of blocks; the recovery takes 250 ms for
    // the same share. Blocks of 1 ms, clock given.
    TestRail rail;
    trc::PowerRail owner (rail.c_str());
    std::vector<std::unique_ptr<trc::PowerRail>> strips;
    for (int i = 0; i < 8; ++i)
        strips.push_back (std::make_unique<trc::PowerRail> (rail.c_str()));

    std::uint32_t now = 100000;
    const auto block = [&] (float load)
    {
        for (auto& s : strips)
            s->publishLoad (load, now);
        const auto r = RailOwner::step (owner, 1.0, 2.5f, 48, 48000.0, now, now);
        ++now;
        return r;
    };

    RailOwner::Result r;
    for (int i = 0; i < 15; ++i)
        r = block (1.0f);
    EXPECT_TRUE (r.owner);
    EXPECT_EQ (r.strips, 8);
    EXPECT_NEAR (r.sag, 4.0 * (1.0 - std::exp (-1.0)), 1e-5);
    EXPECT_FLOAT_EQ (owner.header().railSag.load(), r.sag);
    EXPECT_FLOAT_EQ (owner.header().railDrive.load(), 2.5f);
    EXPECT_EQ (owner.header().ownerHeartbeat.load(), now - 1);

    const double start = owner.ownerSag;
    for (int i = 0; i < 250; ++i)
        r = block (0.0f);
    EXPECT_NEAR (r.sag, start * std::exp (-1.0), 1e-5);

    // Both glides end exactly on their targets, not one rounding short of them: blocks of 1 ms
    // while the sag deepens, of 100 ms while it recovers, so that each step is a small share.
    struct Glide { float load; int samples; double target; };
    for (const auto& g : { Glide { 1.0f, 48, 4.0 }, Glide { 0.0f, 4800, 0.0 } })
    {
        for (int i = 0; i < 5000 && owner.ownerSag != g.target; ++i)
        {
            for (auto& s : strips)
                s->publishLoad (g.load, now);
            RailOwner::step (owner, 1.0, 2.5f, g.samples, 48000.0, now, now);
            ++now;
        }
        EXPECT_EQ (owner.ownerSag, g.target) << "load " << g.load;
    }
}

TEST (RailOwner, ElectionWindowsAndStaleSlots)
{
    TestRail rail;
    auto first = std::make_unique<trc::PowerRail> (rail.c_str());
    auto secondHandle = std::make_unique<trc::PowerRail> (rail.c_str());
    auto& second = *secondHandle;
    trc::PowerRail strip (rail.c_str()), quietStrip (rail.c_str());

    const std::uint32_t t0 = 50000;
    strip.publishLoad (0.5f, t0);
    quietStrip.publishLoad (0.5f, t0);
    EXPECT_TRUE (RailOwner::step (*first, 1.0, 0.0f, 256, 48000.0, t0, t0).owner);
    EXPECT_EQ (first->header().activeStrips.load(), 2);

    const auto f = RailOwner::step (second, 0.0, 0.0f, 256, 48000.0, t0, t0);
    EXPECT_FALSE (f.owner);
    EXPECT_FALSE (second.isOwner.load());
    EXPECT_FLOAT_EQ (f.sag, (float) first->ownerSag);
    EXPECT_EQ (f.strips, 2);

    // A slot whose heartbeat is 500 ms old no longer counts, though it stays claimed.
    strip.publishLoad (0.5f, t0 + 499);
    EXPECT_EQ (RailOwner::step (*first, 1.0, 0.0f, 256, 48000.0, t0 + 499, t0 + 499).strips, 2);
    strip.publishLoad (0.5f, t0 + 500);
    EXPECT_EQ (RailOwner::step (*first, 1.0, 0.0f, 256, 48000.0, t0 + 500, t0 + 500).strips, 1);
    EXPECT_EQ (quietStrip.slot (quietStrip.getSlotIndex()).token.load(), quietStrip.getToken());

    // A silent owner keeps the rail for 1499 ms; the live count reads 0 from 1500 ms on.
    const std::uint32_t beat = t0 + 500;
    EXPECT_FALSE (RailOwner::step (second, 0.0, 0.0f, 256, 48000.0, beat + 1499, beat + 1499).owner);
    EXPECT_EQ (RailOwner::liveStrips (second, beat + 1499), 1);
    EXPECT_EQ (RailOwner::liveStrips (second, beat + 1500), 0);
    EXPECT_TRUE (RailOwner::step (second, 0.0, 0.0f, 256, 48000.0, beat + 1500, beat + 1500).owner);

    // The old owner finds the token gone and follows; when the new owner is destroyed, the
    // rail is released at once and the next block of the other takes over.
    EXPECT_FALSE (RailOwner::step (*first, 1.0, 0.0f, 256, 48000.0, beat + 1501, beat + 1501).owner);
    auto third = std::make_unique<trc::PowerRail> (rail.c_str());
    EXPECT_FALSE (RailOwner::step (*third, 0.0, 0.0f, 256, 48000.0, beat + 1502, beat + 1502).owner);
    secondHandle.reset();
    EXPECT_EQ (third->header().ownerToken.load(), 0u);
    EXPECT_TRUE (RailOwner::step (*third, 0.0, 0.0f, 256, 48000.0, beat + 1503, beat + 1503).owner);
}

// The owner's sum looks only at the slots that strips have claimed so far, yet it must come
// out as the sum over all 256: every live slot, whatever happened to the slots below it.
TEST (RailOwner, SumTakesEverySlotThatCanBeLive)
{
    TestRail rail;
    trc::PowerRail owner (rail.c_str());
    auto& slots = owner;
    const std::uint32_t now = 100000;
    constexpr double knob = 0.1;   // keeps the target below its limit, so that it shows the sum

    // The rule over the whole table, as the owner would apply it scanning all of it.
    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < trc::PowerRail::numSlots; ++i)
        {
            const auto& slot = slots.slot (i);
            const auto beat = slot.heartbeat.load();
            const auto load = (double) slot.railLoad.load();
            if (slot.token.load() != 0 && beat != 0 && now - beat < RailOwner::slotLiveMs && load >= 0.0)
            {
                sum += load;
                ++count;
            }
        }
        // A minute's block: the sag reaches its target, whichever way it moves.
        const auto r = RailOwner::step (owner, knob, 0.0f, 48000 * 60, 48000.0, now, now);
        EXPECT_TRUE (r.owner);
        EXPECT_EQ (owner.header().activeStrips.load(), count);
        EXPECT_NEAR (owner.ownerSag, RailOwner::targetSag (sum, knob), 1e-12);
        return count;
    };

    // A session that crashed left slots 0 ... 5 held with old heartbeats, and slot 6 let go.
    for (int i = 0; i < 7; ++i)
    {
        slots.slot (i).token.store (i < 6 ? 0x1000u + 2u * (unsigned) i + 1u : 0u);
        slots.slot (i).heartbeat.store (now - 10000);
        slots.slot (i).railLoad.store (0.5f);
    }
    EXPECT_EQ (check ("old slots only"), 0);

    std::vector<std::unique_ptr<trc::PowerRail>> strips;
    const auto publishAll = [&]
    {
        for (size_t i = 0; i < strips.size(); ++i)
            if (strips[i] != nullptr)
                strips[i]->publishLoad (0.01f + 0.001f * (float) i, now);
    };
    const auto addStrips = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            strips.push_back (std::make_unique<trc::PowerRail> (rail.c_str()));
            publishAll();
            check ("a strip more");
        }
    };

    addStrips (9);   // the old slots first, then the run grows past them
    EXPECT_EQ (strips.back()->getSlotIndex(), 8);

    strips[2].reset();   // gaps in the run: the slots above them stay live
    strips[5].reset();
    EXPECT_EQ (check ("two strips gone"), 7);
    owner.ownerScanEnd = 0;   // as a new owner finds them
    EXPECT_EQ (check ("a new owner over the gaps"), 7);
    addStrips (3);   // the gaps first, then past the run
    EXPECT_EQ (strips.back()->getSlotIndex(), 9);
    EXPECT_EQ (check ("gaps filled"), 10);

    // A slot far up written by other means joins the sum within 256 blocks, and stays in it.
    // So does every slot when the handle's bound held anything at all.
    auto& far = slots.slot (200);
    far.token.store (0x77u);
    far.heartbeat.store (now);
    far.railLoad.store (0.25f);
    for (const auto& [end, probe] : { std::pair { 10, 0 }, std::pair { -7, 1 << 30 }, std::pair { 100000, -3 },
                                      std::pair { 0, 201 } })
    {
        owner.ownerScanEnd = end;
        owner.ownerProbe = probe;
        int blocks = 0;
        while (owner.header().activeStrips.load() != 11 && blocks < 256)
        {
            RailOwner::step (owner, knob, 0.0f, 48000 * 60, 48000.0, now, now);
            ++blocks;
        }
        EXPECT_LE (owner.ownerScanEnd, trc::PowerRail::numSlots);
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (check ("far slot"), 11) << "after " << blocks << " blocks, bound " << end << ", " << probe;
        owner.header().activeStrips.store (0);
    }
}

TEST (RailOwner, ValuesFromTheSharedObjectAreBounded)
{
    TestRail rail;
    trc::PowerRail fakeOwner (rail.c_str());
    auto& header = fakeOwner.header();

    // Another process published nonsense and is alive: a NaN sag, a huge strip count.
    const auto publish = [&] (float sag)
    {
        header.ownerToken.store (fakeOwner.getToken());
        header.railSag.store (sag);
        header.railDrive.store (std::numeric_limits<float>::quiet_NaN());
        header.activeStrips.store (100000);
        header.ownerHeartbeat.store (trc::PowerRail::now());
    };

    TestRail neutralRail;
    auto reference = makeBus (neutralRail, 48000.0, 256, 2, true);
    auto follower = makeBus (rail, 48000.0, 256, 2, true);
    for (auto* bus : { reference.get(), follower.get() })
    {
        setParam (*bus, "ch_engine", 1.0f);
        setParam (*bus, "c_on", 1.0f);
        setParam (*bus, "chans", 24.0f);
    }

    for (int block = 0; block < 8; ++block)
    {
        publish (block % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());
        auto a = sine (2, 256, 48000.0, 440.0, 0.5), b = a;
        juce::MidiBuffer midi;
        reference->processBlock (a, midi);
        follower->processBlock (b, midi);

        ASSERT_FALSE (follower->rail.isOwner.load());
        EXPECT_EQ (follower->currentSag.load(), 0.0f);
        EXPECT_EQ (follower->railStrips.load(), RailOwner::maxStrips);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (b.getSample (c, i), a.getSample (c, i)) << "block " << block;
    }

    // A sag far out of range is clamped to the 4 dB the owner could ever publish.
    publish (1e30f);
    processOneBlock (*follower);
    EXPECT_EQ (follower->currentSag.load(), 4.0f);

    // The owner's sum skips loads that are not finite or negative.
    header.ownerToken.store (0);
    header.ownerHeartbeat.store (0);
    trc::PowerRail goodStrip (rail.c_str()), badStrip (rail.c_str()), negativeStrip (rail.c_str());
    const auto now = trc::PowerRail::now();
    goodStrip.publishLoad (0.25f, now);
    badStrip.publishLoad (0.0f, now);
    negativeStrip.publishLoad (-5.0f, now);
    badStrip.slot (badStrip.getSlotIndex()).railLoad.store (std::numeric_limits<float>::quiet_NaN());

    trc::PowerRail owner (rail.c_str());
    const auto r = RailOwner::step (owner, 1.0, 0.0f, 48000, 48000.0, now, now);
    EXPECT_TRUE (r.owner);
    EXPECT_EQ (r.strips, 1);
    EXPECT_TRUE (std::isfinite (owner.ownerSag));
    EXPECT_NEAR (owner.ownerSag, RailOwner::targetSag (0.25, 1.0), 1e-3);
}

//==============================================================================
TEST (RailAcrossProcesses, FollowerUsesOwnersSagAndTakesOverWhenTheOwnerIsDestroyed)
{
    TestRail rail;
    auto owner = makeBus (rail, 48000.0, 256);
    setParam (*owner, "sag", 1.0f);
    Strips strips (rail, 8);

    const auto ownerBlock = [&] { strips.publish (1.0f); processOneBlock (*owner); };
    for (int i = 0; i < 100; ++i)
        ownerBlock();
    ASSERT_TRUE (owner->rail.isOwner.load());
    ASSERT_GT (owner->currentSag.load(), 3.9f);

    ChildProcess child ("follow", rail.name);
    ASSERT_GT (child.pid, 0);

    // Keep the heartbeat going while the child starts.
    std::string line;
    for (int i = 0; i < 1000 && line.empty(); ++i)
    {
        ownerBlock();
        line = child.readLine (10);
    }
    ASSERT_EQ (line.rfind ("follower ", 0), 0u) << line;
    EXPECT_NEAR (std::stod (line.substr (9)), owner->currentSag.load(), 1e-3);

    owner.reset();
    child.send ("released");
    EXPECT_EQ (child.readLine (10000), "owner");
    EXPECT_EQ (child.exitStatus(), 0);
}

TEST (RailAcrossProcesses, KilledOwnerIsReplacedAfterFifteenHundredMilliseconds)
{
    TestRail rail;
    ChildProcess child ("own", rail.name);
    ASSERT_GT (child.pid, 0);
    ASSERT_EQ (child.readLine (20000), "owner");

    auto bus = makeBus (rail, 48000.0, 256);
    processOneBlock (*bus);
    EXPECT_FALSE (bus->rail.isOwner.load());

    ::kill (child.pid, SIGKILL);
    child.exitStatus();
    const auto lastBeat = bus->rail.header().ownerHeartbeat.load();
    ASSERT_NE (lastBeat, 0u);

    bool tookOver = false;
    for (int i = 0; i < 400 && ! tookOver; ++i)
    {
        const auto before = trc::PowerRail::age (lastBeat, trc::PowerRail::now());
        processOneBlock (*bus);
        const auto after = trc::PowerRail::age (lastBeat, trc::PowerRail::now());
        tookOver = bus->rail.isOwner.load();

        if (tookOver)
            EXPECT_GE (after, RailOwner::takeoverMs);
        else
            EXPECT_LT (before, RailOwner::takeoverMs);

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_TRUE (tookOver);
}
