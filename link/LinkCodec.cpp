/*
 * Turns message trees into bytes and back. Encoding is left to JUCE's own writer; decoding walks
 * the same layout by hand: type, property count, name and value pairs, child count. scan() drives
 * a Reader over the body and reports to a Visitor as it goes, and decode() is a scan whose visitor
 * builds a tree. A Reader method returns false at the first thing it cannot accept and scan() then
 * gives up, so a failed read is never resumed. Text handed to a visitor points into the caller's
 * body and is valid only as long as that body.
 */
#include "link/LinkCodec.h"
#include "dsp/StrictUtf8.h"

#include <cstring>

namespace
{
    // The kinds juce::var writes into a stream (first byte of a value's data).
    enum Marker : juce::uint8
    {
        markerInt       = 1,
        markerBoolTrue  = 2,
        markerBoolFalse = 3,
        markerDouble    = 4,
        markerString    = 5,
        markerInt64     = 6
    };

    // A forward-only reader over one body that never reads past its end and
    // never allocates more than the limits allow.
    struct Reader
    {
        const juce::uint8* data;
        size_t size;
        size_t pos = 0;

        // Cannot wrap: pos moves only after a check against what is left, so it never exceeds
        // size.
        size_t remaining() const noexcept { return size - pos; }

        bool readByte (juce::uint8& out) noexcept
        {
            if (remaining() < 1)
                return false;

            out = data[pos++];
            return true;
        }

        // OutputStream::writeCompressedInt: a size byte (count of following bytes,
        // top bit for negative) then up to four little-endian bytes.
        bool readCompressedInt (juce::int64& out) noexcept
        {
            juce::uint8 sizeByte = 0;

            if (! readByte (sizeByte))
                return false;

            // The bytes 02 2C 01 read as 300 and 82 2C 01 as -300; a lone 00 is zero with nothing
            // following.
            auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4 || remaining() < numBytes)
                return false;

            juce::uint32 value = 0;

            for (size_t i = 0; i < numBytes; ++i)
                value |= (juce::uint32) data[pos++] << (8 * i);

            // Widened before negating, since four bytes of magnitude with the sign bit set go down
            // to -4294967295, which an int cannot hold.
            out = (sizeByte & 0x80) != 0 ? -(juce::int64) value : (juce::int64) value;
            return true;
        }

        // Validates up to maxStringBytes of UTF-8.
        static bool isText (const juce::uint8* bytes, size_t length) noexcept
        {
            return length <= (size_t) LinkCodec::maxStringBytes && trc::isStrictUtf8 (bytes, length);
        }

        // OutputStream::writeString: UTF-8 bytes followed by a zero byte, taken where they lie.
        bool readText (LinkCodec::Text& out) noexcept
        {
            // One byte more than the longest text, to leave room for its terminator. A longer text
            // shows no zero within this window and fails without the rest of the body being
            // searched.
            auto limit = juce::jmin (remaining(), (size_t) LinkCodec::maxStringBytes + 1);
            auto* start = data + pos;
            auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, limit));

            if (end == nullptr)
                return false;

            auto length = (size_t) (end - start);

            if (! isText (start, length))
                return false;

            out = { reinterpret_cast<const char*> (start), length };
            pos += length + 1;
            return true;
        }

        bool readFixed (void* dest, size_t numBytes) noexcept
        {
            if (remaining() < numBytes)
                return false;

            std::memcpy (dest, data + pos, numBytes);
            pos += numBytes;
            return true;
        }

        // juce::var::writeToStream: a compressed size, then the marker and the data.
        bool readValue (juce::var& out)
        {
            juce::int64 numBytes = 0;

            // The declared size counts the marker as well as the data, so it is at least 1. An int
            // 7 is stored as 01 05 01 07 00 00 00: size 5, marker 1, then a payload of four bytes.
            if (! readCompressedInt (numBytes) || numBytes < 1 || (juce::uint64) numBytes > remaining())
                return false;

            juce::uint8 marker = 0;
            // Cannot fail, as at least one byte was just found to remain.
            readByte (marker);
            auto payload = (size_t) numBytes - 1;

            switch (marker)
            {
                case markerBoolTrue:
                case markerBoolFalse:
                    if (payload != 0)
                        return false;

                    out = (marker == markerBoolTrue);
                    return true;

                case markerInt:
                {
                    char raw[4];

                    // The payload must match exactly; otherwise pos would not land on the end of
                    // the declared size and the next name would be read from the wrong place.
                    if (payload != sizeof (raw) || ! readFixed (raw, sizeof (raw)))
                        return false;

                    out = (int) juce::ByteOrder::littleEndianInt (raw);
                    return true;
                }

                case markerInt64:
                {
                    char raw[8];

                    if (payload != sizeof (raw) || ! readFixed (raw, sizeof (raw)))
                        return false;

                    out = (juce::int64) juce::ByteOrder::littleEndianInt64 (raw);
                    return true;
                }

                case markerDouble:
                {
                    char raw[8];

                    if (payload != sizeof (raw) || ! readFixed (raw, sizeof (raw)))
                        return false;

                    // Goes through an integer so that the byte order is right on any host, then
                    // copies the bits, because a pointer cast would break the aliasing rules.
                    auto bits = juce::ByteOrder::littleEndianInt64 (raw);
                    double value;
                    std::memcpy (&value, &bits, sizeof (value));
                    out = value;
                    return true;
                }

                case markerString:
                {
                    // The text and its terminator; like JUCE, the text ends at the first zero.
                    auto* start = data + pos;
                    auto* zero = static_cast<const juce::uint8*> (std::memchr (start, 0, payload));
                    // A payload of "ab", zero, "cd", zero gives the text "ab"; an empty payload
                    // gives an empty string.
                    auto length = zero != nullptr ? (size_t) (zero - start) : payload;

                    if (! isText (start, length))
                        return false;

                    // Skips the whole payload, not just the text, so that bytes after an early
                    // zero are not taken for the next property.
                    pos += payload;
                    out = LinkCodec::Text { reinterpret_cast<const char*> (start), length }.toString();
                    return true;
                }

                default:
                    // Arrays and binary data end up here too, and one such value fails the whole
                    // message.
                    return false;
            }
        }
    };
}

juce::MemoryBlock LinkCodec::encode (const juce::ValueTree& message)
{
    juce::MemoryOutputStream out;
    message.writeToStream (out);
    return out.getMemoryBlock();
}

bool LinkCodec::Text::operator== (const char* literal) const noexcept
{
    // Lengths are compared first, which keeps memcmp inside both buffers; the text has no
    // terminator to stop at.
    return std::strlen (literal) == size && std::memcmp (data, literal, size) == 0;
}

juce::String LinkCodec::Text::toString() const
{
    return juce::String::fromUTF8 (data, (int) size);
}

bool LinkCodec::scan (const void* data, size_t size, Visitor& visitor)
{
    if (data == nullptr || size == 0)
        return false;

    Reader in { static_cast<const juce::uint8*> (data), size };
    Text type;

    if (! in.readText (type) || type.size == 0)
        return false;

    juce::int64 numProperties = 0;

    // Checked before the visitor is called, so a body with a bad count causes no callbacks at all.
    if (! in.readCompressedInt (numProperties) || numProperties < 0 || numProperties > maxProperties)
        return false;

    if (! visitor.type (type))
        return false;

    // Reused for every property: the reference a visitor receives holds its value only during that
    // call, and a visitor that needs it later must copy it.
    juce::var value;

    for (juce::int64 i = 0; i < numProperties; ++i)
    {
        Text name;

        if (! in.readText (name) || name.size == 0 || ! in.readValue (value))
            return false;

        visitor.property (name, value);
    }

    juce::int64 numChildren = -1;
    // A body that stops after its last property lacks the child count and fails here, when the
    // visitor has already seen every property.
    return in.readCompressedInt (numChildren) && numChildren == 0;
}

juce::ValueTree LinkCodec::decode (const void* data, size_t size)
{
    struct Tree : Visitor
    {
        juce::ValueTree tree;

        bool type (Text name) override
        {
            // Runs before any property() call, so the tree is valid by the time properties are
            // set. scan() has already refused empty names, which juce::Identifier does not accept.
            tree = juce::ValueTree { juce::Identifier (name.toString()) };
            return true;
        }

        void property (Text name, const juce::var& value) override
        {
            // A name that occurs twice keeps its last value.
            tree.setProperty (juce::Identifier (name.toString()), value, nullptr);
        }
    };

    Tree t;
    // When the scan fails late, the partly filled tree is dropped rather than returned.
    return scan (data, size, t) ? t.tree : juce::ValueTree();
}

juce::ValueTree LinkCodec::decode (const juce::MemoryBlock& body)
{
    return decode (body.getData(), body.getSize());
}
