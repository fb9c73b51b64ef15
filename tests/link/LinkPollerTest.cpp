// Many desk-side connections read by one LinkPoller, fed raw bytes by peers that split
// them as they like.
#include "link/LinkPoller.h"
#include "tests/common/WireBytes.h"
#include "Recorder.h"
#include "TestDesk.h"
#include <gtest/gtest.h>

using wirebytes::frame;
using wirebytes::header;

namespace
{
juce::String text (int peer, int k)
{
    return "c" + juce::String (peer) + "-" + juce::String (k);
}

void append (juce::MemoryBlock& b, const juce::MemoryBlock& more)
{
    b.append (more.getData(), more.getSize());
}

// Frames from..to-1 of a peer, with an empty frame (which delivers nothing) after every seventh.
juce::MemoryBlock frames (int peer, int from, int to)
{
    juce::MemoryBlock b;
    for (int k = from; k < to; ++k)
    {
        const auto t = text (peer, k);
        append (b, frame (juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8())));
        if (k % 7 == 6)
            append (b, header (LinkFrame::magic, 0));
    }
    return b;
}

juce::StringArray texts (int peer, int from, int to)
{
    juce::StringArray t;
    for (int k = from; k < to; ++k)
        t.add (text (peer, k));
    return t;
}

// Sends in pieces of the given size, pausing between them so each goes on its own.
bool sendInPieces (juce::StreamingSocket& s, const juce::MemoryBlock& b, int piece)
{
    for (size_t at = 0; at < b.getSize(); at += (size_t) piece)
    {
        const auto n = (int) juce::jmin ((size_t) piece, b.getSize() - at);
        if (s.write (static_cast<const char*> (b.getData()) + at, n) != n)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// Peers connected to as many desk-side connections read by the poller.
bool connectPeers (juce::StreamingSocket& listener, const std::shared_ptr<LinkPoller>& poller, int count,
                   std::vector<std::unique_ptr<juce::StreamingSocket>>& peers, std::vector<std::unique_ptr<Recorder>>& desk)
{
    if (! listener.createListener (0, "127.0.0.1"))
        return false;

    for (int i = 0; i < count; ++i)
    {
        peers.push_back (std::make_unique<juce::StreamingSocket>());
        desk.push_back (std::make_unique<Recorder> (poller));

        if (! peers.back()->connect ("127.0.0.1", listener.getBoundPort(), 1000)
             || ! desk.back()->takeSocket (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection())))
            return false;
    }

    return true;
}

// Waits, without running the message loop, until the condition holds.
bool waitWithoutMessages (const std::function<bool()>& condition)
{
    for (int t = 0; t < 3000 && ! condition(); ++t)
        juce::Thread::sleep (1);
    return condition();
}

juce::StringArray concat (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray all;
    for (auto& p : parts)
        all.addArray (p);
    return all;
}
}

TEST (LinkPoller, ReadsEveryConnectionInOrderAndEndsOnlyTheOneThatBreaks)
{
    juce::StreamingSocket listener;
    auto poller = std::make_shared<LinkPoller>();
    std::vector<std::unique_ptr<juce::StreamingSocket>> peers;
    std::vector<std::unique_ptr<Recorder>> desk;
    ASSERT_TRUE (connectPeers (listener, poller, 5, peers, desk));

    // Byte by byte, in pieces that cut headers and bodies, and a flood of frames far more
    // than the message thread may have waiting, sent while it does not run: each arrives
    // whole and in its order.
    constexpr int flood = 3 * LinkConnection::maxPendingMessages + 17;
    ASSERT_TRUE (sendInPieces (*peers[0], frames (0, 0, 20), 1));
    ASSERT_TRUE (sendInPieces (*peers[1], frames (1, 0, 20), 5));
    ASSERT_TRUE (sendInPieces (*peers[2], frames (2, 0, flood), 1 << 20));
    ASSERT_TRUE (sendInPieces (*peers[3], frames (3, 0, 2), 1 << 20));
    ASSERT_TRUE (sendInPieces (*peers[4], frames (4, 0, 2), 1 << 20));
    juce::Thread::sleep (200);

    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return desk[2]->events.size() == flood + 1; }, 5000));
    TestDesk::pump (50);
    EXPECT_EQ (desk[0]->events, concat ({ { "made" }, texts (0, 0, 20) }));
    EXPECT_EQ (desk[1]->events, concat ({ { "made" }, texts (1, 0, 20) }));
    EXPECT_EQ (desk[2]->events, concat ({ { "made" }, texts (2, 0, flood) }));
    for (auto& d : desk)
        EXPECT_TRUE (d->hasReceivedFrame() && d->isConnected());

    // A foreign magic, a length above the cap, a hang-up and a close each end their own
    // connection once, after what it had sent; the others go on.
    ASSERT_TRUE (sendInPieces (*peers[3], header (0x50545448u, 4), 8));
    ASSERT_TRUE (sendInPieces (*peers[4], header (LinkFrame::magic, LinkFrame::maxBodySize + 1), 3));
    desk[1]->hangUp();
    desk[0]->disconnect();
    ASSERT_TRUE (TestDesk::pumpUntil ([&]
    {
        for (int i : { 0, 1, 3, 4 })
            if (! desk[(size_t) i]->events.contains ("lost"))
                return false;
        return true;
    }, 2000));

    for (int i : { 0, 1, 3, 4 })
    {
        SCOPED_TRACE (i);
        EXPECT_FALSE (desk[(size_t) i]->isConnected());
        EXPECT_EQ (desk[(size_t) i]->events.indexOf ("lost"), desk[(size_t) i]->events.size() - 1);
    }
    EXPECT_EQ (desk[3]->events, concat ({ { "made" }, texts (3, 0, 2), { "lost" } }));
    EXPECT_EQ (desk[4]->events, concat ({ { "made" }, texts (4, 0, 2), { "lost" } }));

    ASSERT_TRUE (sendInPieces (*peers[2], frames (2, flood, flood + 3), 4));
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return desk[2]->events.size() == flood + 4; }, 2000));
    EXPECT_TRUE (desk[2]->isConnected());

    // A connection taken over again hears the end of its old socket before the new one.
    auto again = std::make_unique<juce::StreamingSocket>();
    ASSERT_TRUE (again->connect ("127.0.0.1", listener.getBoundPort(), 1000));
    ASSERT_TRUE (desk[4]->takeSocket (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection())));
    ASSERT_TRUE (sendInPieces (*again, frames (4, 2, 4), 1 << 20));
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return desk[4]->events.size() == 7; }, 2000));
    EXPECT_EQ (desk[4]->events, concat ({ { "made" }, texts (4, 0, 2), { "lost", "made" }, texts (4, 2, 4) }));

    // Destroyed with frames read and still on their way: nothing reaches it.
    ASSERT_TRUE (sendInPieces (*peers[2], frames (2, 0, 50), 1 << 20));
    juce::Thread::sleep (100);
    desk[2].reset();
    TestDesk::pump (100);
}

// An owner that takes what is read on a timer of its own (the desk's tick): the message loop
// does not run here at all, so only the takes deliver. Frames sent one by one from many
// peers, a flood, and ends of every kind: each take delivers everything read before it, each
// connection's frames in their order with its end after its last frame, and no connection
// has more than maxPendingMessages frames waiting for a take.
TEST (LinkPoller, AnOwnerThatTakesOnItsTimerGetsEveryFrameInOrderWithinItsBounds)
{
    juce::StreamingSocket listener;
    auto poller = std::make_shared<LinkPoller> (60000);   // posts no frame itself within the test
    std::vector<std::unique_ptr<juce::StreamingSocket>> peers;
    std::vector<std::unique_ptr<Recorder>> desk;
    ASSERT_TRUE (connectPeers (listener, poller, 4, peers, desk));

    auto takeUntil = [&] (const std::function<bool()>& condition)
    {
        for (int t = 0; t < 3000; ++t)
        {
            poller->takeWaiting();
            if (condition())
                return true;
            juce::Thread::sleep (1);
        }
        return false;
    };

    // Three peers sending one frame at a time, in turn, as instances on their own timers do.
    constexpr int spread = 30;
    for (int k = 0; k < spread; ++k)
        for (int p = 0; p < 3; ++p)
            ASSERT_TRUE (sendInPieces (*peers[(size_t) p], frames (p, k, k + 1), 1 << 20));

    ASSERT_TRUE (takeUntil ([&] { return desk[0]->events.size() == spread + 1 && desk[1]->events.size() == spread + 1
                                          && desk[2]->events.size() == spread + 1; }));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ (desk[(size_t) p]->events, concat ({ { "made" }, texts (p, 0, spread) })) << p;

    // A flood while nobody takes: the reader stops at the bound and goes on after a take.
    constexpr int flood = 3 * LinkConnection::maxPendingMessages + 17;
    ASSERT_TRUE (sendInPieces (*peers[3], frames (3, 0, flood), 1 << 20));
    ASSERT_TRUE (waitWithoutMessages ([&] { return desk[3]->hasReceivedFrame(); }));
    juce::Thread::sleep (200);
    poller->takeWaiting();
    EXPECT_EQ (desk[3]->events.size(), 1 + LinkConnection::maxPendingMessages);
    ASSERT_TRUE (takeUntil ([&] { return desk[3]->events.size() == flood + 1; }));
    EXPECT_EQ (desk[3]->events, concat ({ { "made" }, texts (3, 0, flood) }));

    // Frames read and not taken yet when the desk closes the connection, when the peer
    // hangs up, before a foreign magic: each connection ends after them, once.
    ASSERT_TRUE (sendInPieces (*peers[0], frames (0, spread, spread + 5), 1 << 20));
    ASSERT_TRUE (sendInPieces (*peers[1], frames (1, spread, spread + 5), 1 << 20));
    ASSERT_TRUE (sendInPieces (*peers[2], frames (2, spread, spread + 5), 1 << 20));
    ASSERT_TRUE (sendInPieces (*peers[2], header (0x50545448u, 4), 1 << 20));
    ASSERT_TRUE (waitWithoutMessages ([&] { return ! desk[0]->hasFrameWaiting(); }));
    juce::Thread::sleep (50);
    desk[0]->disconnect();
    peers[1]->close();

    ASSERT_TRUE (takeUntil ([&] { return desk[0]->events.contains ("lost") && desk[1]->events.contains ("lost")
                                          && desk[2]->events.contains ("lost"); }));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ (desk[(size_t) p]->events, concat ({ { "made" }, texts (p, 0, spread + 5), { "lost" } })) << p;

    // The others go on.
    ASSERT_TRUE (sendInPieces (*peers[3], frames (3, flood, flood + 3), 4));
    ASSERT_TRUE (takeUntil ([&] { return desk[3]->events.size() == flood + 4; }));
    EXPECT_TRUE (desk[3]->isConnected());
}
