#pragma once
#include <juce_core/juce_core.h>

/**
    Tells whether the other end of a loopback TCP connection belongs to our user.

    The console link is one user's private channel between their plug-ins and their
    desk, so both ends check, right after connecting or accepting, that the peer
    socket is owned by the same user, and close the connection when it is not or
    when that cannot be told. On Linux the owner is read from the kernel's TCP
    tables (/proc/net/tcp, and /proc/net/tcp6 for IPv4-mapped sockets): the peer's
    socket is the one whose local port is our remote port and whose remote port is
    our local port, both on 127.0.0.1.
*/
struct PeerCheck
{
    /** True only when the socket is connected over 127.0.0.1 and its peer's socket
        is owned by this process's effective user. */
    static bool isSameUser (const juce::StreamingSocket& socket);

    /** The owner uid of the socket with the given local and remote ports on
        127.0.0.1 in the text of a /proc/net/tcp or /proc/net/tcp6 table, or -1 when
        there is none. Sockets in TIME_WAIT or CLOSE are skipped. */
    static juce::int64 findOwner (const juce::String& table, int localPort, int remotePort);
};
