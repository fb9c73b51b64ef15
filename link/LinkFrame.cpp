/*
 * Moves frames over a socket: a magic word and a body size, four little-endian bytes each, then
 * the body. Reading polls in short slices so that a stop request is noticed on a quiet connection,
 * while writing works against a deadline. read() and frameWaiting() share parseHeader(), so they
 * agree on which headers are acceptable. A read or write that fails may have consumed or sent part
 * of a frame, after which the stream no longer starts at a header and the connection has to be
 * given up.
 */
#include "link/LinkFrame.h"

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace
{
    // Bounds how long a silent peer can delay the next look at shouldStop.
    constexpr int pollSliceMs = 100;

    // Waits until the handle is readable (or writable); 1 ready, 0 timed out, -1 failed.
    int waitFor (int handle, bool forReading, int timeoutMs)
    {
        pollfd pfd { handle, (short) (forReading ? POLLIN : POLLOUT), 0 };

        for (;;)
        {
            auto r = ::poll (&pfd, 1, timeoutMs);

            if (r < 0 && errno == EINTR)
                continue;

            if (r <= 0)
                return r;

            // Tested ahead of errors: a peer that sent its last bytes and closed can raise POLLIN
            // and POLLHUP together, and those bytes must still be read.
            if ((pfd.revents & (forReading ? POLLIN : POLLOUT)) != 0)
                return 1;

            return -1; // error or hang-up without data
        }
    }

    // Reads exactly size bytes; false when the peer closed, the socket failed or we
    // were asked to stop (then stopped is set). With waitFirst off the bytes are taken at
    // once when they are there (a body usually came with its header), and waited for only
    // when they are not.
    bool readExactly (int handle, char* dest, size_t size,
                      const std::function<bool()>& shouldStop, bool& stopped, bool waitFirst = true)
    {
        size_t got = 0;
        bool wait = waitFirst;

        while (got < size)
        {
            // Asked before every wait and every recv, so a stop also takes effect in the middle of
            // a frame. An empty function means the read cannot be stopped.
            if (shouldStop && shouldStop())
            {
                stopped = true;
                return false;
            }

            if (wait)
            {
                auto ready = waitFor (handle, true, pollSliceMs);

                if (ready < 0)
                    return false;

                if (ready == 0)
                    continue;
            }

            // Only the first attempt may skip the wait; without this a body that is still on its
            // way would make the loop spin on EAGAIN.
            wait = true;

            // Does not block even after poll reported data, so control always comes back to the
            // stop check.
            auto n = ::recv (handle, dest + got, size - got, MSG_DONTWAIT);

            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;

            // Zero means the peer closed, which counts as a failure here even between frames.
            if (n <= 0)
                return false;

            got += (size_t) n;
        }

        return true;
    }
}

bool LinkFrame::frameWaiting (int handle) noexcept
{
    char header[headerSize];
    // Peeking leaves the header in the socket for the reader that will take the frame.
    if (::recv (handle, header, sizeof (header), MSG_PEEK | MSG_DONTWAIT) != (ssize_t) sizeof (header))
        return false;

    juce::uint32 size = 0;
    int available = 0;
    // FIONREAD counts the peeked header too, hence the sum; it is formed in 64 bits so that it
    // cannot overflow.
    return parseHeader (header, size) == Header::ok
        && ::ioctl (handle, FIONREAD, &available) == 0
        && (juce::uint64) available >= (juce::uint64) headerSize + size;
}

LinkFrame::Header LinkFrame::parseHeader (const void* header, juce::uint32& bodySize) noexcept
{
    auto* bytes = static_cast<const char*> (header);

    // The length means nothing under a foreign magic, so this comes first. bodySize is written
    // only when the result is ok.
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return Header::foreignMagic;

    auto length = juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length > maxBodySize)
        return Header::tooLong;

    bodySize = length;
    return Header::ok;
}

void LinkFrame::writeHeader (void* header, juce::uint32 bodySize) noexcept
{
    auto* bytes = static_cast<juce::uint8*> (header);
    const juce::uint32 words[] = { magic, bodySize };

    // Shifts give the same bytes on any host: a body size of 300 becomes 2C 01 00 00 in bytes 4 to
    // 7.
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i)
            bytes[w * 4 + i] = (juce::uint8) (words[w] >> (8 * i));
}

juce::MemoryBlock LinkFrame::make (const void* body, size_t bodySize)
{
    juce::MemoryBlock frame ((size_t) headerSize + bodySize);
    // The size is narrowed to 32 bits without a check; write() has limited it to maxBodySize
    // before it calls make().
    writeHeader (frame.getData(), (juce::uint32) bodySize);

    if (bodySize > 0)
        frame.copyFrom (body, headerSize, bodySize);

    return frame;
}

LinkFrame::ReadResult LinkFrame::read (juce::StreamingSocket& socket, juce::MemoryBlock& body,
                                       const std::function<bool()>& shouldStop)
{
    body.reset();

    if (! socket.isConnected())
        return ReadResult::closed;

    auto handle = socket.getRawSocketHandle();
    bool stopped = false;
    char header[headerSize];

    if (! readExactly (handle, header, sizeof (header), shouldStop, stopped))
        return stopped ? ReadResult::stopped : ReadResult::closed;

    juce::uint32 size = 0;

    switch (parseHeader (header, size))
    {
        case Header::foreignMagic: return ReadResult::foreignMagic;
        case Header::tooLong:      return ReadResult::tooLong;
        case Header::ok:           break;
    }

    // An empty body is still a frame; the caller sees it as success with an empty block.
    if (size == 0)
        return ReadResult::frame;

    // Allocates only now that parseHeader() has limited the size.
    body.setSize (size);

    if (! readExactly (handle, static_cast<char*> (body.getData()), size, shouldStop, stopped, false))
    {
        body.reset();
        return stopped ? ReadResult::stopped : ReadResult::closed;
    }

    return ReadResult::frame;
}

bool LinkFrame::write (juce::StreamingSocket& socket, const void* body, size_t bodySize)
{
    if (! socket.isConnected() || bodySize > maxBodySize)
        return false;

    auto frame = make (body, bodySize);
    auto handle = socket.getRawSocketHandle();
    auto* data = static_cast<const char*> (frame.getData());
    size_t sent = 0;
    // Set once for the whole frame, not per send, and consulted only when the socket takes no more
    // bytes.
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) writeTimeoutMs;

    while (sent < frame.getSize())
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would by
        // default end the whole host process.
        auto n = ::send (handle, data + sent, frame.getSize() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);

        if (n > 0)
        {
            sent += (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            auto now = juce::Time::getMillisecondCounter();

            // The first test also guards the subtraction: past the deadline it would wrap, and a
            // negative timeout makes poll wait without limit.
            if (now >= deadline || waitFor (handle, false, (int) (deadline - now)) <= 0)
                return false;

            continue;
        }

        return false;
    }

    return true;
}

bool LinkFrame::write (juce::StreamingSocket& socket, const juce::MemoryBlock& body)
{
    return write (socket, body.getData(), body.getSize());
}
