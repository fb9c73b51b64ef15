/*
 * Turns value trees into length-prefixed frames, parses received bodies back into trees, and
 * checks through the kernel's TCP table that a socket's peer runs under this process's effective
 * user. Encoding leaves the body format to juce::ValueTree, while decoding walks that binary
 * layout by hand through Reader, checking sizes, counts and types as it goes. Reader's failure
 * flag is sticky, so the parser can read several items in a row and test it once.
 */
#include "console/DeskWire.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>
#include <cmath>

namespace deskwire
{
namespace
{
    constexpr int maxProperties = 256;
    constexpr size_t maxStringBytes = 4096;

    /** A bounds-checked cursor over a body; every read fails once it runs out. */
    struct Reader
    {
        const juce::uint8* data;
        size_t size, pos = 0;
        bool ok = true;

        // pos never passes size, so size - pos cannot wrap around, whereas a test on pos + n could
        // overflow. A failed read leaves dest untouched.
        bool take (void* dest, size_t n)
        {
            if (! ok || size - pos < n) return ok = false;
            std::memcpy (dest, data + pos, n);
            pos += n;
            return true;
        }

        int byte()
        {
            juce::uint8 b = 0;
            take (&b, 1);
            return b;
        }

        bool atEnd() const noexcept { return pos >= size; }

        // Reads JUCE's compressed integer: the low seven bits of the first byte count the
        // little-endian bytes that follow, the top bit is the sign. 02 2C 01 gives 300, 81 05
        // gives -5 and a lone 00 gives 0.
        int compressedInt()
        {
            const auto sizeByte = (juce::uint8) byte();
            const int n = sizeByte & 0x7f;
            if (! ok || n > 4) { ok = false; return 0; }
            juce::uint8 bytes[4] = {};
            take (bytes, (size_t) n);
            auto value = (juce::int64) juce::ByteOrder::littleEndianInt (bytes);
            // Capping the magnitude keeps both the cast to int and the negation in range.
            if (value > 0x7fffffff) { ok = false; return 0; }
            return (sizeByte & 0x80) != 0 ? -(int) value : (int) value;
        }

        /** A zero-terminated UTF-8 string of at most maxStringBytes. */
        juce::String string()
        {
            const auto start = pos;
            while (ok && pos < size && data[pos] != 0)
                if (++pos - start > maxStringBytes) ok = false;
            if (! ok || pos >= size) { ok = false; return {}; }
            auto s = juce::String::fromUTF8 ((const char*) data + start, (int) (pos - start));
            ++pos;
            return s;
        }

        juce::var value()
        {
            // The count covers the type marker as well as the payload, so an int announces 5 and a
            // bool 1. A void var is written as count 0 and is refused.
            const int numBytes = compressedInt();
            if (! ok || numBytes <= 0) { ok = false; return {}; }
            switch (byte())
            {
                case 1: { if (numBytes != 5) break; juce::uint8 b[4]; take (b, 4); return (int) juce::ByteOrder::littleEndianInt (b); }
                case 2: if (numBytes == 1) return true; break;
                case 3: if (numBytes == 1) return false; break;
                case 4:
                {
                    if (numBytes != 9) break;
                    juce::uint8 b[8]; take (b, 8);
                    auto bits = juce::ByteOrder::littleEndianInt64 (b);
                    double d; std::memcpy (&d, &bits, 8);
                    return d;
                }
                case 5:
                {
                    const auto len = (size_t) (numBytes - 1);
                    // len includes the terminating zero: "abc" announces 5, which leaves 4. The
                    // remaining size must be tested before the last byte is looked at.
                    if (len == 0 || len > maxStringBytes + 1 || size - pos < len || data[pos + len - 1] != 0) break;
                    auto s = juce::String::fromUTF8 ((const char*) data + pos, (int) len - 1);
                    pos += len;
                    return s;
                }
                case 6: { if (numBytes != 9) break; juce::uint8 b[8]; take (b, 8); return (juce::int64) juce::ByteOrder::littleEndianInt64 (b); }
                default: break;
            }
            ok = false;
            return {};
        }
    };
}

juce::MemoryBlock encodeFrame (const juce::ValueTree& message)
{
    juce::MemoryOutputStream body;
    message.writeToStream (body);

    juce::MemoryOutputStream frame;
    frame.writeInt ((int) magic);
    frame.writeInt ((int) body.getDataSize());
    frame.write (body.getData(), body.getDataSize());
    return frame.getMemoryBlock();
}

juce::ValueTree decodeBody (const void* data, size_t size)
{
    Reader r { static_cast<const juce::uint8*> (data), size };
    const auto type = r.string();
    if (! r.ok || type.isEmpty())
        return {};

    const int numProps = r.compressedInt();
    if (! r.ok || numProps < 0 || numProps > maxProperties)
        return {};

    juce::ValueTree tree (type);
    for (int i = 0; i < numProps; ++i)
    {
        const auto name = r.string();
        auto v = r.value();
        if (! r.ok || name.isEmpty())
            return {};
        // A name that occurs twice keeps its last value.
        tree.setProperty (name, v, nullptr);
    }

    // No message has children: a body announcing any is not a message.
    if (! r.atEnd() && (r.compressedInt() != 0 || ! r.ok))
        return {};

    return tree;
}

bool peerIsSameUser (int socketHandle)
{
    sockaddr_in local {}, peer {};
    socklen_t len = sizeof (local);
    if (getsockname (socketHandle, (sockaddr*) &local, &len) != 0 || local.sin_family != AF_INET)
        return false;
    // getsockname stored the length it used in len, so it is set again.
    len = sizeof (peer);
    if (getpeername (socketHandle, (sockaddr*) &peer, &len) != 0 || peer.sin_family != AF_INET)
        return false;

    // The peer's own socket is the line whose local end is the peer's address
    // and whose remote end is ours; its uid column tells who owns it.
    const auto localPort = (int) ntohs (local.sin_port), peerPort = (int) ntohs (peer.sin_port);
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/net/tcp").loadFileAsString());

    // The first line holds the column titles. An unreadable table yields no match, so the answer
    // is then false.
    for (int i = 1; i < lines.size(); ++i)
    {
        auto fields = juce::StringArray::fromTokens (lines[i], " ", {});
        fields.removeEmptyStrings();
        if (fields.size() < 8)
            continue;

        const auto lp = fields[1].fromLastOccurrenceOf (":", false, false).getHexValue32();
        const auto rp = fields[2].fromLastOccurrenceOf (":", false, false).getHexValue32();
        // The table prints ports in host order but the address as its raw 32-bit word, so ports
        // are compared after ntohs and the address directly with s_addr.
        if (lp == peerPort && rp == localPort
             && (juce::uint32) fields[1].upToFirstOccurrenceOf (":", false, false).getHexValue32() == (juce::uint32) peer.sin_addr.s_addr)
            return (uid_t) fields[7].getLargeIntValue() == geteuid();
    }
    return false;
}
}
