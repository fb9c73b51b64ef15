#include "link/PeerCheck.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

bool PeerCheck::isSameUser (const juce::StreamingSocket& socket)
{
    if (! socket.isConnected())
        return false;

    auto ownPort = loopbackEndPort (socket.getRawSocketHandle(), false);
    auto peerPort = loopbackEndPort (socket.getRawSocketHandle(), true);

    if (ownPort <= 0 || peerPort <= 0)
        return false;

    // The peer's socket has our ports the other way round.
    auto owner = findOwner (readProcFile ("/proc/net/tcp"), peerPort, ownPort);

    if (owner < 0)
        owner = findOwner (readProcFile ("/proc/net/tcp6"), peerPort, ownPort);

    return owner >= 0 && owner == (juce::int64) ::geteuid();
}
