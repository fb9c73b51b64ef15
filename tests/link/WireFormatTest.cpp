#include "link/LinkCodec.h"
#include "link/LinkConnection.h"
#include "link/LinkFrame.h"
#include "link/PeerCheck.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include "Recorder.h"
#include "TestDesk.h"
#include <gtest/gtest.h>
#include <unistd.h>

TEST (LinkFrame, HeaderBytesAndLimits)
{
    // Both header words travel with their low byte first: the magic 0x4B515452 goes out as 52 54
    // 51 4B and the length 3 as 03 00 00 00.
    auto f = LinkFrame::make ("abc", 3);
    const juce::uint8 expected[] = { 0x52, 0x54, 0x51, 0x4B, 3, 0, 0, 0, 'a', 'b', 'c' };
    ASSERT_EQ (f.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (f.getData(), expected, sizeof (expected)), 0);

    // 65536 is the longest body allowed. The two lengths with the top bit set would turn negative
    // in a signed int and slip under that limit, so they pin an unsigned comparison.
    struct Case { juce::uint32 magic, length; LinkFrame::Header result; };
    const Case cases[] = {
        { LinkFrame::magic, 0, LinkFrame::Header::ok },
        { LinkFrame::magic, 65536, LinkFrame::Header::ok },
        { LinkFrame::magic, 65537, LinkFrame::Header::tooLong },
        { LinkFrame::magic, 0x80000000u, LinkFrame::Header::tooLong },
        { LinkFrame::magic, 0xffffffffu, LinkFrame::Header::tooLong },
        { 0x4B515453u, 4, LinkFrame::Header::foreignMagic },
        { 0x52545141u, 4, LinkFrame::Header::foreignMagic },
    };

    for (auto& k : cases)
    {
        juce::uint8 h[8];
        // Spreads both words low byte first by hand, independently of make: 65537 (0x00010001)
        // becomes 01 00 01 00 in h[4] to h[7].
        for (int i = 0; i < 4; ++i) { h[i] = (juce::uint8) (k.magic >> (8 * i)); h[4 + i] = (juce::uint8) (k.length >> (8 * i)); }
        // No case carries this length, so a match below shows that parseHeader wrote the size,
        // even when that size is 0.
        juce::uint32 size = 12345;
        EXPECT_EQ (LinkFrame::parseHeader (h, size), k.result) << k.length;

        if (k.result == LinkFrame::Header::ok)
        {
            EXPECT_EQ (size, k.length);
        }
    }
}

TEST (LinkFrame, FrameWaitingOnlyWhenAWholeFrameOfOursIsThere)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    const char body[] = "hello there";
    // sizeof counts the closing zero, so the body has 12 bytes and the frame 20 with its 8-byte
    // header.
    const auto frame = LinkFrame::make (body, sizeof (body));
    auto* bytes = static_cast<const char*> (frame.getData());
    // The length 4 matches the four letters that follow, so this frame is complete and only its
    // magic can make it fail.
    char foreign[LinkFrame::headerSize + 4] { 'G', 'E', 'T', ' ', 4, 0, 0, 0, 'x', 'y', 'z', 'w' };

    struct Case { const char* what; const char* data; int size; bool waiting; };
    const Case cases[] {
        { "nothing yet", bytes, 0, false },
        { "part of the header", bytes, 5, false },
        { "the header alone", bytes, LinkFrame::headerSize, false },
        { "all but the last byte", bytes, (int) frame.getSize() - 1, false },
        { "the whole frame", bytes, (int) frame.getSize(), true },
        { "another magic", foreign, (int) sizeof (foreign), false },
    };

    // A connection per case keeps bytes left unread by one case out of the next.
    for (const auto& c : cases)
    {
        juce::StreamingSocket client;
        ASSERT_TRUE (client.connect ("127.0.0.1", listener.getBoundPort(), 1000));
        std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
        ASSERT_NE (accepted, nullptr);

        if (c.size > 0)
        {
            ASSERT_EQ (client.write (c.data, c.size), c.size) << c.what;
        }
        // A successful write only means the kernel took the bytes. Without the pause, a "false"
        // could just mean that they had not arrived yet.
        juce::Thread::sleep (20);   // over loopback

        EXPECT_EQ (LinkFrame::frameWaiting (accepted->getRawSocketHandle()), c.waiting) << c.what;
        // Asking twice shows that the check leaves the bytes in the socket; one that consumed them
        // would change its answer, or spoil the read below.
        EXPECT_EQ (LinkFrame::frameWaiting (accepted->getRawSocketHandle()), c.waiting) << c.what << ", peeked again";

        if (c.waiting)
        {
            juce::MemoryBlock read;
            ASSERT_EQ (LinkFrame::read (*accepted, read), LinkFrame::ReadResult::frame);
            EXPECT_EQ (read.getSize(), sizeof (body)) << "the peek took nothing";
            // The read took the only frame, so nothing may be reported any more.
            EXPECT_FALSE (LinkFrame::frameWaiting (accepted->getRawSocketHandle()));
        }
    }
}

TEST (LinkCodec, RoundTripsEveryKindTheLinkUses)
{
    juce::ValueTree t ("hello");
    t.setProperty ("id", juce::Uuid().toString(), nullptr);
    // The two accented letters take two bytes each, so the text has 10 characters but 12 bytes,
    // and a codec that mixed up the two counts would fail.
    t.setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Voce \xc3\xa8 pi\xc3\xb9")), nullptr);
    t.setProperty ("ch", 2, nullptr);
    // The cast binds before the shift, so the shift is done in 64 bits. The value does not fit in
    // 32 bits and has to keep its int64 kind.
    t.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    t.setProperty ("v", true, nullptr);
    t.setProperty ("w", false, nullptr);
    t.setProperty ("x", 0.123456789, nullptr);
    t.setProperty ("nan", std::numeric_limits<double>::quiet_NaN(), nullptr);
    t.setProperty ("empty", juce::String(), nullptr);

    auto body = LinkCodec::encode (t);

    // Byte for byte what JUCE writes, and read back alike by JUCE and by us.
    juce::MemoryOutputStream juceBytes;
    t.writeToStream (juceBytes);
    EXPECT_EQ (body, juceBytes.getMemoryBlock());

    auto ours = LinkCodec::decode (body);
    auto theirs = juce::ValueTree::readFromData (body.getData(), body.getSize());
    ASSERT_TRUE (ours.isValid());
    EXPECT_EQ (ours.getNumProperties(), t.getNumProperties());

    for (int i = 0; i < t.getNumProperties(); ++i)
    {
        auto name = t.getPropertyName (i);
        EXPECT_EQ (ours[name].toString(), theirs[name].toString()) << name.toString();
        // Equal text is not enough, since the number 2 and the string "2" print alike; the kinds
        // are compared as well.
        EXPECT_EQ (ours[name].isString(), t[name].isString());
        EXPECT_EQ (ours[name].isBool(), t[name].isBool());
        EXPECT_EQ (ours[name].isInt64(), t[name].isInt64());
    }

    // NaN is unequal even to itself, so it needs a check of its own.
    EXPECT_TRUE (std::isnan ((double) ours["nan"]));

    // Limits: 256 properties and 4096-byte strings pass, one more does not.
    juce::ValueTree wide ("params");
    // The names must differ, because setting an existing property replaces it and the count would
    // stay short of 256.
    for (int i = 0; i < 256; ++i)
        wide.setProperty ("p" + juce::String (i), i, nullptr);
    EXPECT_EQ (LinkCodec::decode (LinkCodec::encode (wide)).getNumProperties(), 256);
    wide.setProperty ("one_more", 1, nullptr);
    EXPECT_FALSE (LinkCodec::decode (LinkCodec::encode (wide)).isValid());

    juce::ValueTree longText ("newid");
    // Each "a" is one byte in UTF-8, so the repeat count is also the byte length. Setting "id"
    // again below replaces the text and keeps a single property.
    longText.setProperty ("id", juce::String::repeatedString ("a", 4096), nullptr);
    EXPECT_TRUE (LinkCodec::decode (LinkCodec::encode (longText)).isValid());
    longText.setProperty ("id", juce::String::repeatedString ("a", 4097), nullptr);
    EXPECT_FALSE (LinkCodec::decode (LinkCodec::encode (longText)).isValid());

    // Nothing, a lone type, a tree with a child: none parses.
    EXPECT_FALSE (LinkCodec::decode (nullptr, 0).isValid());
    // The 4 bytes are "set" and its closing zero; the counts that should follow the type are not
    // there.
    EXPECT_FALSE (LinkCodec::decode ("set", 4).isValid());
    juce::ValueTree parent ("set");
    parent.appendChild (juce::ValueTree ("child"), nullptr);
    EXPECT_FALSE (LinkCodec::decode (LinkCodec::encode (parent)).isValid());
    // A bare message is still valid once encoded, because its zero counts are written out.
    EXPECT_TRUE (LinkCodec::decode (LinkCodec::encode (juce::ValueTree ("regen"))).hasType ("regen"));
}

TEST (PeerCheck, FindsTheOwnerInKernelTables)
{
    const juce::String tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:C6B9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0\n"
        "   1: 0100007F:C6B9 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 12 1 0\n"
        "   2: 0100007F:9C40 0100007F:C6B9 01 00000000:00000000 00:00000000 00000000  1234        0 13 1 0\n"
        "   3: 0100007F:9C41 0100007F:C6B9 06 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n"
        "   4: 0A000001:9C42 0100007F:C6B9 01 00000000:00000000 00:00000000 00000000  1000        0 14 1 0\n";

    // The arguments are the local port, then the remote one. Swapping them picks the other end of
    // the same connection: row 2 gives 1234, row 1 gives 1000.
    EXPECT_EQ (PeerCheck::findOwner (tcp, 0x9C40, 0xC6B9), 1234);
    EXPECT_EQ (PeerCheck::findOwner (tcp, 0xC6B9, 0x9C40), 1000);
    // That row shows uid 0, so a lookup that ignored the state would name root as the owner.
    EXPECT_EQ (PeerCheck::findOwner (tcp, 0x9C41, 0xC6B9), -1) << "TIME_WAIT belongs to nobody";
    EXPECT_EQ (PeerCheck::findOwner (tcp, 0x9C42, 0xC6B9), -1) << "not on 127.0.0.1";
    EXPECT_EQ (PeerCheck::findOwner (tcp, 0x1111, 0x2222), -1);
    EXPECT_EQ (PeerCheck::findOwner ({}, 0x9C40, 0xC6B9), -1);
    EXPECT_EQ (PeerCheck::findOwner ("garbage\n1: zz:zz yy:yy", 1, 2), -1);

    const juce::String tcp6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:D431 01 00000000:00000000 00:00000000 00000000  4321        0 15 1 0\n";
    EXPECT_EQ (PeerCheck::findOwner (tcp6, 0xC350, 0xD431), 4321);
}

TEST (PeerCheck, RealLoopbackPeersOfOurUserPassBothWays)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    juce::StreamingSocket client;
    ASSERT_TRUE (client.connect ("127.0.0.1", listener.getBoundPort(), 1000));
    std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
    ASSERT_NE (accepted, nullptr);

    // This process owns both ends, so the check must pass whichever end asks about its peer.
    EXPECT_TRUE (PeerCheck::isSameUser (client));
    EXPECT_TRUE (PeerCheck::isSameUser (*accepted));

    juce::StreamingSocket unconnected;
    EXPECT_FALSE (PeerCheck::isSameUser (unconnected));
}

TEST (PeerCheck, BothLookupsFindJustTheOneSocket)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const int listening = listener.getBoundPort();

    juce::StreamingSocket client;
    ASSERT_TRUE (client.connect ("127.0.0.1", listening, 1000));
    std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
    ASSERT_NE (accepted, nullptr);

    // The system chose the client's port on connecting, so it is read back from the socket. It
    // arrives in network byte order, hence ntohs.
    sockaddr_in own {};
    socklen_t length = sizeof (own);
    ASSERT_EQ (::getsockname (client.getRawSocketHandle(), (sockaddr*) &own, &length), 0);
    const int clientPort = ntohs (own.sin_port);
    const auto me = (juce::int64) ::geteuid();

    // Both sources are asked about the same live sockets and must agree on the owner and on -1 for
    // none.
    for (const auto source : { PeerCheck::Source::socketDiagnostics, PeerCheck::Source::procTables })
    {
        SCOPED_TRACE (source == PeerCheck::Source::socketDiagnostics ? "diagnostics" : "tables");
        EXPECT_EQ (PeerCheck::ownerOf (clientPort, listening, source), me) << "the client's end";
        EXPECT_EQ (PeerCheck::ownerOf (listening, clientPort, source), me) << "the accepted end";
        EXPECT_EQ (PeerCheck::ownerOf (clientPort, listening + 1, source), -1) << "other ports";
        // The listener shares this local port and belongs to us too, so a lookup by local port
        // alone would wrongly answer with our uid.
        EXPECT_EQ (PeerCheck::ownerOf (listening, clientPort + 1, source), -1) << "not the listener either";
    }

    // Once closed, what is left of the connection belongs to no one.
    client.close();
    accepted->close();
    // The end that closes first can linger in TIME_WAIT, and the listener is still open on its
    // port; neither may count as an owner.
    for (const auto source : { PeerCheck::Source::socketDiagnostics, PeerCheck::Source::procTables })
    {
        EXPECT_EQ (PeerCheck::ownerOf (clientPort, listening, source), -1);
        EXPECT_EQ (PeerCheck::ownerOf (listening, clientPort, source), -1);
    }
}

// The desk's end of a connection: an accepted socket handed to takeSocket, read by a thread
// of its own or by a poller that reads many connections.
TEST (LinkConnection, ServerSideTakesAcceptedSocketsAndOrdersCallbacks)
{
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));

    for (auto poller : { std::shared_ptr<LinkPoller>(), std::make_shared<LinkPoller>() })
    {
        SCOPED_TRACE (poller != nullptr ? "poller" : "own thread");
        // New recorders in each round start with empty event lists; the listener is shared by both
        // rounds.
        Recorder instanceEnd, deskEnd (poller);
        // Connecting before anyone accepts works on one thread, because the kernel completes the
        // connection in the listener's queue.
        ASSERT_TRUE (instanceEnd.connectToLocalPort (listener.getBoundPort(), 1000));
        ASSERT_TRUE (deskEnd.takeSocket (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection())));

        EXPECT_TRUE (instanceEnd.sendMessage (juce::MemoryBlock ("one", 3)));
        EXPECT_TRUE (instanceEnd.sendMessage ({}));   // an empty frame delivers nothing
        EXPECT_TRUE (instanceEnd.sendMessage (juce::MemoryBlock ("two", 3)));
        // One byte over the limit is refused at the sender, and the connection survives it: "lost"
        // is expected only after the disconnect.
        EXPECT_FALSE (instanceEnd.sendMessage (juce::MemoryBlock (65537, true)));
        ASSERT_TRUE (TestDesk::pumpUntil ([&] { return deskEnd.events.size() >= 3; }, 2000));

        instanceEnd.disconnect();
        ASSERT_TRUE (TestDesk::pumpUntil ([&] { return deskEnd.events.size() >= 4 && instanceEnd.events.size() >= 2; }, 2000));

        // The waits stop at a minimum count, so the exact lists are what catch a wrong order or a
        // surplus event.
        EXPECT_EQ (deskEnd.events, (juce::StringArray { "made", "one", "two", "lost" }));
        EXPECT_EQ (instanceEnd.events, (juce::StringArray { "made", "lost" }));

        // The desk closes a live connection under its waiting reader: each end still
        // hears of it exactly once, and the instance's own later close adds nothing.
        ASSERT_TRUE (instanceEnd.connectToLocalPort (listener.getBoundPort(), 1000));
        ASSERT_TRUE (deskEnd.takeSocket (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection())));
        // Gives the reader time to settle into its wait, so that the disconnect really happens
        // under it.
        TestDesk::pump (50);
        deskEnd.disconnect();
        ASSERT_TRUE (TestDesk::pumpUntil ([&] { return instanceEnd.events.size() >= 4; }, 2000));
        instanceEnd.disconnect();
        // Runs for the full time on purpose: a second "lost" would arrive late, and a wait that
        // ended early would miss it.
        TestDesk::pump (100);
        EXPECT_EQ (deskEnd.events, (juce::StringArray { "made", "one", "two", "lost", "made", "lost" }));
        EXPECT_EQ (instanceEnd.events, (juce::StringArray { "made", "lost", "made", "lost" }));
        EXPECT_FALSE (instanceEnd.sendMessage (juce::MemoryBlock ("x", 1)));
        // waitForNextConnection returns null when it fails, so a null socket has to be turned down
        // rather than used.
        EXPECT_FALSE (deskEnd.takeSocket (nullptr));
    }
}
