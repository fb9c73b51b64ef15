#pragma once
#include "link/LinkFrame.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>

class LinkPoller;

/**
    One console-link connection, usable from either end.

    Plays the role of juce::InterprocessConnection with the link's magic, but reads
    with LinkFrame's bounded reader: a length above LinkFrame::maxBodySize, a
    foreign magic, a closed socket or a failed write ends the connection and reports
    it lost. A reading thread of its own reads frames, or a LinkPoller that reads
    many connections in one thread; connectionMade, messageReceived and
    connectionLost are all delivered on the message thread, in that order, so a
    derived class never sees a callback on another thread. Frames with an empty body
    are dropped. While the message thread is behind by maxPendingMessages frames,
    the reader waits instead of queueing more.

    The instance side calls connectToLocalPort(); the desk's server side hands each
    accepted socket to takeSocket(). Both run PeerCheck first and refuse a peer of
    another user.

    A derived class must call closeWithoutCallbacks() first thing in its destructor,
    so the reading thread stops and no callback reaches a half-destroyed object.
*/
class LinkConnection
{
public:
    /** A connection that reads with a thread of its own. */
    LinkConnection();

    /** A connection read by the given poller, shared with other connections (by a
        thread of its own when it is null). */
    explicit LinkConnection (std::shared_ptr<LinkPoller> sharedReader);

    /** Closes the connection without callbacks (derived classes do that first). */
    virtual ~LinkConnection();

    /** Connects to 127.0.0.1 on the given port, waiting at most timeoutMs.
        Closes any previous connection first (its connectionLost comes before the
        new connectionMade). Returns false, with no callback, when nothing listens,
        the time runs out or the peer belongs to another user; on success posts
        connectionMade and starts reading. Call on the message thread. */
    bool connectToLocalPort (int port, int timeoutMs);

    /** Takes over a socket the desk's server accepted. Closes any previous
        connection first. Returns false and closes the socket when it is not
        connected or its peer belongs to another user; on success posts
        connectionMade and starts reading. May be called from any thread. */
    bool takeSocket (std::unique_ptr<juce::StreamingSocket> socket);

    /** Closes the connection; connectionLost follows on the message thread when a
        connectionMade was posted for it. */
    void disconnect();

    /** Ends the connection without waiting for the reading thread: the socket is shut
        down, the reader sees the end and connectionLost follows on the message thread,
        as for a peer that left. isConnected is false from here on. Any thread; it never
        blocks on the reader, so it may be called under a lock the reader's callbacks
        need. */
    void hangUp();

    /** True once the reading thread has taken a complete frame off this connection's
        socket, before it reaches the message thread. Any thread. */
    bool hasReceivedFrame() const noexcept { return framesArrived.load(); }

    /** True when a whole frame waits in the socket, not yet taken by the reading thread
        (a reader that is behind, as a shared one may be while many connections arrive).
        Any thread. */
    bool hasFrameWaiting() const;

    /** True while the socket is connected and the reading thread still reads. */
    bool isConnected() const;

    /** Sends one frame with the given body. Returns false without a connection; a
        write that fails or stalls closes the connection (connectionLost follows). */
    bool sendMessage (const juce::MemoryBlock& body);

    /** The connection is up. Message thread. */
    virtual void connectionMade() = 0;

    /** The connection is gone. Message thread. */
    virtual void connectionLost() = 0;

    /** One complete, non-empty frame body. Message thread. */
    virtual void messageReceived (const juce::MemoryBlock& body) = 0;

    /** How many delivered frames may wait for the message thread at once. */
    static constexpr int maxPendingMessages = 256;

protected:
    /** Stops everything and makes sure no further callback is delivered. */
    void closeWithoutCallbacks();

private:
    friend class LinkPoller;
    struct Target;
    class Reader;

    bool start (std::unique_ptr<juce::StreamingSocket> newSocket);
    void close (bool notify);
    void readerFinished();

    std::shared_ptr<Target> target;
    juce::CriticalSection socketLock;
    std::unique_ptr<juce::StreamingSocket> socket;
    std::unique_ptr<Reader> reader;
    const std::shared_ptr<LinkPoller> poller;
    bool polled = false;   // under socketLock: the poller reads the socket
    std::atomic<bool> madePosted { false };
    std::atomic<bool> readerDone { false };
    std::atomic<bool> hungUp { false };
    std::atomic<bool> framesArrived { false };

    JUCE_DECLARE_NON_COPYABLE (LinkConnection)
};
