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
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    auto poller = std::make_shared<LinkPoller>();
    constexpr int count = 5;
    std::vector<std::unique_ptr<juce::StreamingSocket>> peers;
    std::vector<std::unique_ptr<Recorder>> desk;

    for (int i = 0; i < count; ++i)
    {
        peers.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (peers.back()->connect ("127.0.0.1", listener.getBoundPort(), 1000));
        desk.push_back (std::make_unique<Recorder> (poller));
        ASSERT_TRUE (desk.back()->takeSocket (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection())));
    }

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
