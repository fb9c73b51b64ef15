// Sockets of another user on 127.0.0.1 are refused at both ends. Needs root, to
// run a child process as the unprivileged user "nobody" (65534); skipped otherwise.
#include "FakeHost.h"
#include "link/PeerCheck.h"
#include "TestDesk.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr uid_t nobody = 65534;

    // Runs fn in a forked child as "nobody"; the child only makes system calls.
    pid_t runAsNobody (const std::function<void()>& fn)
    {
        // The parent gets the child's pid, or -1 on failure, which the tests catch with ASSERT_GT.
        auto pid = ::fork();

        if (pid == 0)
        {
            // The group goes first, because a process that has given up root may no longer change
            // it. If either call fails the child exits, so fn never runs as root.
            if (::setresgid (nobody, nobody, nobody) != 0 || ::setresuid (nobody, nobody, nobody) != 0)
                ::_exit (2);

            fn();
            ::_exit (0);
        }

        return pid;
    }

    sockaddr_in loopback (int port)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        return a;
    }

    // True only when a byte was really read; a timeout, an error or a closed pipe gives false. A
    // timeout of 0 just looks and returns, which suits a pumpUntil condition.
    bool readByte (int fd, int timeoutMs, char& out)
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, timeoutMs) == 1 && ::read (fd, &out, 1) == 1;
    }
}

TEST (OtherUser, DeskOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";

    int toParent[2];
    ASSERT_EQ (::pipe (toParent), 0);

    auto pid = runAsNobody ([&]
    {
        auto s = ::socket (AF_INET, SOCK_STREAM, 0);
        auto a = loopback (0);
        socklen_t len = sizeof (a);

        // Binding to port 0 lets the system choose a free port, and getsockname then writes it
        // back into the address.
        if (::bind (s, (sockaddr*) &a, sizeof (a)) != 0 || ::listen (s, 4) != 0
            || ::getsockname (s, (sockaddr*) &a, &len) != 0)
            ::_exit (3);

        // Sent only once the socket listens, so the link cannot try the port too early.
        uint16_t port = ntohs (a.sin_port);
        (void) ::write (toParent[1], &port, sizeof (port));

        // Reports that a connection arrived, which proves the refusal came after the link had
        // reached the desk. The sleep then holds the socket open, so a link that is down was not
        // merely hung up on.
        auto c = ::accept (s, nullptr, nullptr);
        char accepted = c >= 0 ? 'a' : 'x';
        (void) ::write (toParent[1], &accepted, 1);
        ::sleep (3);
    });

    ASSERT_GT (pid, 0);
    uint16_t port = 0;
    ASSERT_EQ (::read (toParent[0], &port, sizeof (port)), (ssize_t) sizeof (port));

    FakeHost host;
    auto& link = host.makeLink (port);
    char accepted = 0;
    // The message loop has to keep running while the link connects, so the pipe is polled instead
    // of read with a blocking call.
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return readByte (toParent[0], 0, accepted); }, 3000));
    EXPECT_EQ (accepted, 'a') << "the link did reach the foreign desk";
    TestDesk::pump (300);
    EXPECT_FALSE (link.connected.load());
    EXPECT_FALSE (link.isConnected());

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    ::close (toParent[0]);
    ::close (toParent[1]);
}

TEST (OtherUser, InstanceOfAnotherUserIsRefusedByTheDeskSide)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";

    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const int port = listener.getBoundPort();

    // The listener exists before the fork, so the child can connect at once, even before the
    // parent waits for it.
    auto pid = runAsNobody ([port]
    {
        auto s = ::socket (AF_INET, SOCK_STREAM, 0);
        auto a = loopback (port);

        if (::connect (s, (sockaddr*) &a, sizeof (a)) != 0)
            ::_exit (3);

        ::sleep (3);
    });

    ASSERT_GT (pid, 0);

    struct DeskEnd : LinkConnection
    {
        // Closes while this type is still whole; later, a callback could no longer reach its
        // overrides.
        ~DeskEnd() override { closeWithoutCallbacks(); }
        void connectionMade() override { ++made; }
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock&) override {}
        int made = 0;
    } desk;

    std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());
    ASSERT_NE (accepted, nullptr);
    // Checked directly first, as the next line moves the socket away; takeSocket must then come to
    // the same answer.
    EXPECT_FALSE (PeerCheck::isSameUser (*accepted));
    EXPECT_FALSE (desk.takeSocket (std::move (accepted)));
    // Gives a connectionMade posted to the message loop time to show up before the count is
    // checked.
    TestDesk::pump (100);
    EXPECT_EQ (desk.made, 0);
    EXPECT_FALSE (desk.isConnected());

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}
