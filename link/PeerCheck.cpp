#include "link/PeerCheck.h"

#include <fcntl.h>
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
    if (! socket.isConnected() || socket.getHostName() != "127.0.0.1")
        return false;

    auto ownPort = socket.getBoundPort();
    auto peerPort = socket.getPort();

    if (ownPort <= 0 || peerPort <= 0)
        return false;

    // The peer's socket has our ports the other way round.
    auto owner = findOwner (readProcFile ("/proc/net/tcp"), peerPort, ownPort);

    if (owner < 0)
        owner = findOwner (readProcFile ("/proc/net/tcp6"), peerPort, ownPort);

    return owner >= 0 && owner == (juce::int64) ::geteuid();
}
