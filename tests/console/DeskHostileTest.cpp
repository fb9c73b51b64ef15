// What peers that do not play by the protocol get from the desk: bad frames and
// bodies, too many or silent connections, a peer of another user. The desk
// stays up and the well-behaved instance stays connected and answered.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "tests/common/WireBytes.h"
#include "tests/console/DeskPeer.h"
#include "tests/link/FakeHost.h"
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

using desktest::DeskPeer;
using desktest::pumpUntil;
using wirebytes::bytes;
using wirebytes::frame;
using wirebytes::header;
using wirebytes::serialise;

namespace
{
/** "hello" with its type and a property count but nothing more. */
juce::MemoryBlock helloWithPropertyCount (std::initializer_list<int> compressedCount)
{
    // The bytes follow the order in which ValueTree reads itself: type name, compressed property
    // count, then the properties. The stream ends right after the count, so a reader that believes
    // the count looks for properties that are not there.
    juce::MemoryOutputStream out;
    out.writeString ("hello");
    auto count = bytes (compressedCount);
    out.write (count.getData(), count.getSize());
    return out.getMemoryBlock();
}

// Builds a hello with an ordinary id plus one property of the caller's choice, so that only the
// type of that value is out of the ordinary.
juce::MemoryBlock helloWith (const juce::Identifier& name, const juce::var& value)
{
    juce::ValueTree t ("hello");
    t.setProperty ("id", "odd", nullptr);
    t.setProperty (name, value, nullptr);
    return serialise (t);
}

// Gives each test a ticking desk on a port of its own. A failed ASSERT in SetUp keeps the test
// body from running, so the tests may use the console without checking it.
struct HostileDesk : ::testing::Test
{
    int port = desktest::freePort();
    std::unique_ptr<Console> console;

    void SetUp() override
    {
        console = std::make_unique<Console> (port);
        ASSERT_TRUE (console->startListening());
        console->setSize (1300, 700);
        console->startTimer (33);
    }

    // Runs after the test body has returned, so peers and sockets local to a test are gone before
    // the desk is.
    void TearDown() override { console.reset(); }
};
} // namespace

TEST_F (HostileDesk, BadFramesAndBodiesChangeNothingForTheOthers)
{
    // The well-behaved instance registers first and stays throughout; its single strip is the
    // baseline that every case below is compared with.
    DeskPeer good;
    ASSERT_TRUE (good.connect (port));
    good.hello ("good", 1);
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 1; }));

    juce::ValueTree nested ("hello");
    nested.setProperty ("id", "nested", nullptr);
    nested.appendChild (juce::ValueTree ("child"), nullptr);

    // The header promises 100 bytes and only 10 follow, so the desk is left in the middle of a
    // frame until the peer closes.
    juce::MemoryBlock announcedButShort = header (LinkFrame::magic, 100);
    announcedButShort.append ("0123456789", 10);

    // The fixed seed yields the same 300 bytes on each run, so a failure can be repeated.
    juce::MemoryBlock garbage;
    juce::Random rng (52);
    for (int i = 0; i < 300; ++i)
    {
        const auto c = (char) rng.nextInt (256);
        garbage.append (&c, 1);
    }

    juce::MemoryBlock binaryValue;
    binaryValue.append ("abc", 3);

    // With deskCloses set, the loop requires the desk to hang up; otherwise it only gives the desk
    // 150 ms to digest the data and does not check whether the connection stayed open.
    struct Case { const char* what; juce::MemoryBlock data; bool deskCloses; };
    // The first two lengths are negative when read as a signed int (0xfffffff0 is -16), so a
    // signed comparison with the cap would let them through. In the property counts the first byte
    // holds the number of bytes that follow, with its top bit as the sign: 4, ff ff ff 7f is
    // 2147483647, and 0x81, 5 is -5.
    const std::vector<Case> cases {
        { "length near 4 GiB",          header (LinkFrame::magic, 0xfffffff0u),          true },
        { "length 2^31",                header (LinkFrame::magic, 0x80000000u),          true },
        { "length one past the cap",    header (LinkFrame::magic, LinkFrame::maxBodySize + 1), true },
        { "foreign magic",              header (0x50545448u, 4),                         true },
        { "body shorter than announced", announcedButShort,                              false },
        { "empty frame",                header (LinkFrame::magic, 0),                    false },
        { "child trees",                frame (serialise (nested)),                      false },
        { "2^31 properties",            frame (helloWithPropertyCount ({ 4, 0xff, 0xff, 0xff, 0x7f })), false },
        { "negative property count",    frame (helloWithPropertyCount ({ 0x81, 5 })),   false },
        { "array value",                frame (helloWith ("name", juce::Array<juce::var> { 1, 2 })), false },
        { "binary value",               frame (helloWith ("name", binaryValue)),         false },
        { "random bytes",               frame (garbage),                                 false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeskPeer bad;
        ASSERT_TRUE (bad.connect (port));
        ASSERT_TRUE (bad.sendRaw (c.data.getData(), c.data.getSize()));

        if (c.deskCloses)
            EXPECT_TRUE (bad.waitForClose());
        else
            desktest::pump (150);

        // Still one strip, that of the good instance: even the hellos that carry a usable id must
        // not have registered.
        EXPECT_EQ (console->getStrips().size(), 1);
        EXPECT_EQ (console->getMaster(), nullptr);
        bad.close();
    }

    // The desk purges them all and still answers the good instance.
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumConnections() == 1; }));
    // Forgets what arrived earlier, so that only a solocut sent after soloChanged() can satisfy
    // the wait.
    good.clear();
    console->soloChanged();
    EXPECT_TRUE (good.waitFor ("solocut"));
    EXPECT_FALSE (good.isClosedByDesk());
}

TEST_F (HostileDesk, ConnectionsAreCappedAtFiveHundredTwelve)
{
    constexpr int extra = 4;
    std::vector<std::unique_ptr<juce::StreamingSocket>> sockets;

    // Tells without blocking whether the desk has hung up. It reads and discards whatever is
    // waiting, so replies cannot be examined afterwards. A closed socket stays readable, so asking
    // again gives the same answer.
    auto isClosed = [] (juce::StreamingSocket& s)
    {
        pollfd p { s.getRawSocketHandle(), POLLIN, 0 };
        char buffer[4096];
        // Drain what the desk sent; a closed socket reads 0.
        while (::poll (&p, 1, 0) == 1)
        {
            // Zero is an orderly close and a negative result a reset; both count as closed, since
            // poll has just reported something to read.
            const auto n = ::recv (s.getRawSocketHandle(), buffer, sizeof (buffer), MSG_DONTWAIT);
            if (n <= 0)
                return true;
        }
        return false;
    };
    // Counts afresh on each call and visits every socket, so the data waiting on the open ones is
    // drained each time as well.
    auto countClosed = [&]
    {
        int closed = 0;
        for (auto& s : sockets)
            closed += isClosed (*s) ? 1 : 0;
        return closed;
    };

    // All of them say hello, so the five-second rule leaves them alone.
    for (int i = 0; i < Console::maxConnections + extra; ++i)
    {
        sockets.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (sockets.back()->connect ("127.0.0.1", port, 1000));
        juce::ValueTree hello ("hello");
        hello.setProperty ("id", "cap-" + juce::String (i), nullptr);
        hello.setProperty ("kind", "strip", nullptr);
        hello.setProperty ("seq", i, nullptr);
        ASSERT_TRUE (LinkFrame::write (*sockets.back(), LinkCodec::encode (hello)));
        // Lets the desk work after each batch of 64, at i = 63, 127 and so on up to 511, rather
        // than leaving it all the hellos at the end.
        if (i % 64 == 63)
            desktest::pump (1);
    }

    ASSERT_TRUE (pumpUntil ([&] { return console->getStrips().size() == Console::maxConnections; }, 60000));
    ASSERT_TRUE (pumpUntil ([&] { return countClosed() == extra; }, 10000));
    // The counts were right at one moment; a further 200 ms shows that they hold.
    desktest::pump (200);
    EXPECT_EQ (console->getNumConnections(), Console::maxConnections);
    EXPECT_EQ (console->getStrips().size(), Console::maxConnections);

    // Once some leave, newcomers are accepted again.
    for (int i = 0; i < 8; ++i)
        sockets[(size_t) i]->close();
    // Eight leave and one joins: 512 - 8 = 504 connections, then 505 strips, which is the
    // maxConnections - 7 below.
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumConnections() == Console::maxConnections - 8; }, 10000));
    DeskPeer late;
    ASSERT_TRUE (late.connect (port));
    late.hello ("late", 10000);
    EXPECT_TRUE (pumpUntil ([&] { return console->getStrips().size() == Console::maxConnections - 7; }, 10000));
}

TEST_F (HostileDesk, ASilentConnectionIsClosedAfterFiveSeconds)
{
    // Both connect together, so when the silent one is closed for its age the talking one is about
    // as old and only its hello sets it apart.
    DeskPeer silent, talking;
    ASSERT_TRUE (silent.connect (port));
    ASSERT_TRUE (talking.connect (port));
    talking.hello ("talking", 1);

    ASSERT_TRUE (silent.waitForClose (12000));
    // The closed connection may still be counted here until the desk purges it; the last line of
    // the test waits for exactly one.
    EXPECT_GE (console->getNumConnections(), 1);
    desktest::pump (100);
    EXPECT_FALSE (talking.isClosedByDesk());
    EXPECT_EQ (console->getStrips().size(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return console->getNumConnections() == 1; }));
}

TEST_F (HostileDesk, AThousandSilentConnectionsLeaveARealInstanceItsPlace)
{
    // A burst of connections that never say hello, all left open.
    std::vector<std::unique_ptr<juce::StreamingSocket>> silent;
    // A thousand is nearly twice maxConnections, so silent connections that all kept their places
    // would leave no room for the instance.
    for (int i = 0; i < 1000; ++i)
    {
        silent.push_back (std::make_unique<juce::StreamingSocket>());
        ASSERT_TRUE (silent.back()->connect ("127.0.0.1", port, 1000));
    }

    // A real instance tries about 100 ms after it starts, then every two seconds: it is
    // registered and answered before its first retry.
    FakeHost instance;
    instance.setTrack ("real", juce::Colours::orange);
    auto& link = instance.makeLink (port);
    // The 2 s limit is the actual requirement. The longer ASSERT after it tells late from never,
    // and guards the access to the first strip below.
    EXPECT_TRUE (pumpUntil ([&] { return console->getStrips().size() == 1; }, 2000));
    ASSERT_TRUE (pumpUntil ([&] { return console->getStrips().size() == 1; }, 20000)) << "registered at all";
    EXPECT_EQ (console->getStrips()[0]->name, "real");
    EXPECT_TRUE (link.connected.load());

    console->getStrips()[0]->sendSet ("gain", 0.75, false);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (instance.value ("gain") - 0.75f) < 1.0e-6f; }));

    // The silent ones keep no more than their own places.
    EXPECT_TRUE (pumpUntil ([&] { return console->getNumConnections() <= Console::maxSilentConnections + 1; }))
        << console->getNumConnections();
}

TEST_F (HostileDesk, APeerOfAnotherUserIsClosedAtOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";

    // The child makes plain system calls and leaves through _exit, because only the forking thread
    // lives on in it and the parent's cleanup must not run twice. It drops the group before the
    // user, as it could not do so afterwards. It exits with 0 when hung up on, 1 when not, 3 when
    // the user change failed and 4 when the connect failed.
    const auto pid = ::fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        // The child becomes "nobody", connects and reports whether the desk hung up.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (3);
        // Created after the change of user, because Linux records a socket's owner when the socket
        // is made.
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (s, (sockaddr*) &a, sizeof (a)) != 0)
            ::_exit (4);
        pollfd p { s, POLLIN, 0 };
        char c;
        // A timeout or a byte of data from the desk both count as not hung up.
        const bool hungUp = ::poll (&p, 1, 3000) == 1 && ::recv (s, &c, 1, 0) <= 0;
        ::_exit (hungUp ? 0 : 1);
    }

    int status = -1;
    // WNOHANG keeps this process pumping, so the desk can deal with the child's connection
    // meanwhile; the 6 s outlast the child's own 3 s poll.
    ASSERT_TRUE (pumpUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, 6000));
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (console->getNumConnections(), 0);

    // Our own user is still welcome.
    DeskPeer own;
    ASSERT_TRUE (own.connect (port));
    own.hello ("own", 1);
    EXPECT_TRUE (pumpUntil ([&] { return console->getNumViews() == 1; }));
}
