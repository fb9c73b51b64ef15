#pragma once
#include <juce_core/juce_core.h>
#include <functional>

/**
    The frame format of the console link, used by both ends.

    A frame is an 8-byte header followed by its body:

        offset 0, 4 bytes: magic 0x4B515452 ("KQTR"), little-endian
        offset 4, 4 bytes: body length N, unsigned, little-endian
        offset 8, N bytes: the body (one message, see LinkCodec)

    This is byte for byte what juce::InterprocessConnection writes with that magic,
    but the reader is our own: JUCE's allocates whatever length a peer announces,
    delivers truncated bodies padded with zeros and loses sync on huge lengths.
    Here a length above maxBodySize or a foreign magic is an error that ends the
    connection, only complete bodies are returned, and no more than maxBodySize
    bytes are ever allocated for one frame.

    The socket functions work on a connected juce::StreamingSocket through its raw
    handle (never changing its blocking mode); one thread may read while another
    writes. Most users want LinkConnection, which runs the reading thread.
*/
struct LinkFrame
{
    /** The magic number at the start of every frame header. */
    static constexpr juce::uint32 magic = 0x4B515452;

    /** Size of the frame header in bytes. */
    static constexpr int headerSize = 8;

    /** The largest body a frame may announce; anything longer ends the connection. */
    static constexpr juce::uint32 maxBodySize = 65536;

    /** How long a write may wait for a peer that does not take our data. */
    static constexpr int writeTimeoutMs = 200;

    /** What a header says. */
    enum class Header
    {
        ok,             /**< our magic and an acceptable length */
        foreignMagic,   /**< not one of our frames: the stream cannot be trusted any more */
        tooLong         /**< a body above maxBodySize */
    };

    /** Checks 8 header bytes; on Header::ok, bodySize holds the announced length. */
    static Header parseHeader (const void* header, juce::uint32& bodySize) noexcept;

    /** Writes the 8 header bytes for a body of the given size. */
    static void writeHeader (void* header, juce::uint32 bodySize) noexcept;

    /** True when a whole frame with one of our headers waits in the receive buffer of the
        connected socket with this raw handle; it only peeks, nothing is taken. Any thread. */
    static bool frameWaiting (int handle) noexcept;

    /** One complete frame (header and body) as a block, e.g. to send in one piece. */
    static juce::MemoryBlock make (const void* body, size_t bodySize);

    /** How a read ended. */
    enum class ReadResult
    {
        frame,          /**< a complete frame; the body may be empty (N = 0) */
        closed,         /**< the peer closed or the socket failed */
        foreignMagic,   /**< a header with another magic */
        tooLong,        /**< a header announcing more than maxBodySize */
        stopped         /**< shouldStop returned true */
    };

    /** Reads one frame from a connected socket into body.

        Blocks until a whole frame has arrived, however it is split into TCP
        segments, asking shouldStop (when given) about ten times a second whether
        to give up. Only ReadResult::frame leaves a meaningful body; after any
        other result the stream is out of step and the socket should be closed.
    */
    static ReadResult read (juce::StreamingSocket& socket, juce::MemoryBlock& body,
                            const std::function<bool()>& shouldStop = {});

    /** Writes one frame in one piece. Returns false when the socket is not
        connected, the body is longer than maxBodySize, the peer closed, or the peer
        left our data untaken for writeTimeoutMs (then the frame may be partly sent
        and the connection should be closed).
    */
    static bool write (juce::StreamingSocket& socket, const void* body, size_t bodySize);

    /** Writes one frame holding the given block. */
    static bool write (juce::StreamingSocket& socket, const juce::MemoryBlock& body);
};
