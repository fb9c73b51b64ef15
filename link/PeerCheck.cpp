#include "link/PeerCheck.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{
    // /proc files report a size of zero, so read them to the end by hand. The
    // tables are small; the cap only guards against a pathological system.
    juce::String readProcFile (const char* path)
    {
        constexpr size_t maxBytes = 16 * 1024 * 1024;
        auto fd = ::open (path, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return {};

        juce::MemoryOutputStream out;
        char buffer[16384];

        for (;;)
        {
            auto n = ::read (fd, buffer, sizeof (buffer));

            if (n <= 0 || out.getDataSize() + (size_t) n > maxBytes)
                break;

            out.write (buffer, (size_t) n);
        }

        ::close (fd);
        return out.toString();
    }

    // What a socket-diagnostics query gives when the kernel cannot answer it at all.
    constexpr juce::int64 diagnosticsUnavailable = -2;

    juce::int64 ownerInDiagnosticsReply (const char* data, ssize_t size, int localPort, int remotePort)
    {
        auto remaining = (unsigned int) size;

        for (auto* h = reinterpret_cast<const nlmsghdr*> (data); NLMSG_OK (h, remaining); h = NLMSG_NEXT (h, remaining))
        {
            if (h->nlmsg_type == NLMSG_ERROR)
            {
                // No such socket: the lookup worked and found none.
                const auto* e = static_cast<const nlmsgerr*> (NLMSG_DATA (h));
                const bool complete = h->nlmsg_len >= NLMSG_LENGTH (sizeof (nlmsgerr));
                return complete && e->error == -ENOENT ? -1 : diagnosticsUnavailable;
            }

            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH (sizeof (inet_diag_msg)))
            {
                // An exact lookup that misses the connection may return the listener on
                // that port, and TIME_WAIT or CLOSE leftovers belong to no one any more.
                const auto* m = static_cast<const inet_diag_msg*> (NLMSG_DATA (h));
                const bool live = m->idiag_state != TCP_TIME_WAIT && m->idiag_state != TCP_CLOSE
                               && m->idiag_state != TCP_LISTEN;
                const bool thatSocket = ntohs (m->id.idiag_sport) == localPort && ntohs (m->id.idiag_dport) == remotePort;
                return live && thatSocket ? (juce::int64) m->idiag_uid : -1;
            }
        }

        return diagnosticsUnavailable;
    }

    // Asks the kernel for the one TCP socket 127.0.0.1:localPort - 127.0.0.1:remotePort
    // (IPv4-mapped IPv6 sockets are found by the same lookup).
    juce::int64 ownerFromDiagnostics (int localPort, int remotePort)
    {
        const auto fd = ::socket (AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);

        if (fd < 0)
            return diagnosticsUnavailable;

        // The kernel answers at once; the timeout only keeps a broken one from stalling us.
        const timeval timeout { 1, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

        struct
        {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request {};

        request.header.nlmsg_len = sizeof (request);
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = NLM_F_REQUEST;
        request.header.nlmsg_seq = 1;
        request.body.sdiag_family = AF_INET;
        request.body.sdiag_protocol = IPPROTO_TCP;
        request.body.idiag_states = ~0u;
        request.body.id.idiag_sport = htons ((uint16_t) localPort);
        request.body.id.idiag_dport = htons ((uint16_t) remotePort);
        request.body.id.idiag_src[0] = htonl (INADDR_LOOPBACK);
        request.body.id.idiag_dst[0] = htonl (INADDR_LOOPBACK);
        request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        auto owner = diagnosticsUnavailable;

        if (::sendto (fd, &request, sizeof (request), 0, reinterpret_cast<const sockaddr*> (&kernel), sizeof (kernel))
                == (ssize_t) sizeof (request))
        {
            alignas (nlmsghdr) char reply[8192];
            const auto n = ::recv (fd, reply, sizeof (reply), 0);

            if (n > 0)
                owner = ownerInDiagnosticsReply (reply, n, localPort, remotePort);
        }

        ::close (fd);
        return owner;
    }

    // The port of one end of a socket when that end is 127.0.0.1 (IPv4 or
    // IPv4-mapped IPv6); -1 otherwise.
    int loopbackEndPort (int handle, bool peer)
    {
        sockaddr_storage address {};
        socklen_t length = sizeof (address);
        auto* a = reinterpret_cast<sockaddr*> (&address);

        if ((peer ? ::getpeername (handle, a, &length) : ::getsockname (handle, a, &length)) != 0)
            return -1;

        if (address.ss_family == AF_INET)
        {
            auto* v4 = reinterpret_cast<const sockaddr_in*> (&address);
            return ntohl (v4->sin_addr.s_addr) == INADDR_LOOPBACK ? ntohs (v4->sin_port) : -1;
        }

        if (address.ss_family == AF_INET6)
        {
            auto* v6 = reinterpret_cast<const sockaddr_in6*> (&address);
            const uint8_t mapped[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1 };
            return std::memcmp (v6->sin6_addr.s6_addr, mapped, sizeof (mapped)) == 0 ? ntohs (v6->sin6_port) : -1;
        }

        return -1;
    }

    // "0100007F:C350" (IPv4) or the IPv4-mapped IPv6 form, both 127.0.0.1; -1 otherwise.
    int loopbackPort (const juce::String& field)
    {
        auto colon = field.indexOfChar (':');

        if (colon < 0)
            return -1;

        auto address = field.substring (0, colon).toUpperCase();
        auto port = field.substring (colon + 1);

        auto isLoopback = address == "0100007F"
                       || address == "0000000000000000FFFF00000100007F";

        if (! isLoopback || port.length() != 4 || ! port.containsOnly ("0123456789abcdefABCDEF"))
            return -1;

        return port.getHexValue32();
    }
}

juce::int64 PeerCheck::findOwner (const juce::String& table, int localPort, int remotePort)
{
    juce::StringArray lines;
    lines.addLines (table);

    for (auto& line : lines)
    {
        juce::StringArray fields;
        fields.addTokens (line, " \t", {});
        fields.removeEmptyStrings();

        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        if (fields.size() < 8 || ! fields[0].endsWithChar (':'))
            continue;

        if (loopbackPort (fields[1]) != localPort || loopbackPort (fields[2]) != remotePort)
            continue;

        auto st = fields[3].getHexValue32();

        if (st == 0x06 || st == 0x07) // TIME_WAIT, CLOSE: leftovers that no longer belong to anyone
            continue;

        if (! fields[7].containsOnly ("0123456789"))
            continue;

        return fields[7].getLargeIntValue();
    }

    return -1;
}

juce::int64 PeerCheck::ownerOf (int localPort, int remotePort, Source source)
{
    if (source == Source::socketDiagnostics)
    {
        const auto owner = ownerFromDiagnostics (localPort, remotePort);

        if (owner != diagnosticsUnavailable)
            return owner;
    }

    const auto owner = findOwner (readProcFile ("/proc/net/tcp"), localPort, remotePort);
    return owner >= 0 ? owner : findOwner (readProcFile ("/proc/net/tcp6"), localPort, remotePort);
}

bool PeerCheck::isSameUser (const juce::StreamingSocket& socket)
{
    if (! socket.isConnected())
        return false;

    auto ownPort = loopbackEndPort (socket.getRawSocketHandle(), false);
    auto peerPort = loopbackEndPort (socket.getRawSocketHandle(), true);

    if (ownPort <= 0 || peerPort <= 0)
        return false;

    // The peer's socket has our ports the other way round.
    const auto owner = ownerOf (peerPort, ownPort);
    return owner >= 0 && owner == (juce::int64) ::geteuid();
}
