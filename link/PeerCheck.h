#pragma once
#include <juce_core/juce_core.h>

/**
    Tells whether the other end of a loopback TCP connection belongs to our user.

    The console link is one user's private channel between their plug-ins and their
    desk, so both ends check, right after connecting or accepting, that the peer
    socket is owned by the same user, and close the connection when it is not or
    when that cannot be told. On Linux the owner of the peer's socket (the one whose
    local port is our remote port and whose remote port is our local port, both on
    127.0.0.1) comes from one socket-diagnostics query to the kernel for that socket
    alone, so an accept costs the same however many sockets are open. Only where the
    kernel offers no socket diagnostics are its TCP tables read instead
    (/proc/net/tcp, and /proc/net/tcp6 for IPv4-mapped sockets).
*/
struct PeerCheck
{
    /** True only when the socket is connected over 127.0.0.1 and its peer's socket
        is owned by this process's effective user. */
    static bool isSameUser (const juce::StreamingSocket& socket);

    /** Where the owner of a socket is looked up. */
    enum class Source
    {
        socketDiagnostics, /**< one sock_diag netlink query for the one socket; the tables where that is unavailable */
        procTables         /**< the whole of /proc/net/tcp and tcp6, read and searched */
    };

    /** The owner uid of the TCP socket on 127.0.0.1 with the given local and remote
        ports, or -1 when there is none. Sockets in TIME_WAIT, CLOSE or LISTEN are
        skipped: they no longer, or do not yet, belong to a connection. */
    static juce::int64 ownerOf (int localPort, int remotePort, Source source = Source::socketDiagnostics);

    /** The owner uid of the socket with the given local and remote ports on
        127.0.0.1 in the text of a /proc/net/tcp or /proc/net/tcp6 table, or -1 when
        there is none. Sockets in TIME_WAIT or CLOSE are skipped. */
    static juce::int64 findOwner (const juce::String& table, int localPort, int remotePort);
};
