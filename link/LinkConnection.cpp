#include "link/LinkConnection.h"
#include "link/LinkPoller.h"
#include "link/LinkTarget.h"
#include "link/PeerCheck.h"

#include <sys/socket.h>

class LinkConnection::Reader : public juce::Thread
{
public:
    Reader (LinkConnection& c, juce::StreamingSocket& s)
        : juce::Thread ("KQ console link"), connection (c), socket (s), target (c.target) {}

    void run() override
    {
        auto shouldStop = [this] { return threadShouldExit(); };

        for (;;)
        {
            juce::MemoryBlock body;
            auto result = LinkFrame::read (socket, body, shouldStop);

            if (result == LinkFrame::ReadResult::stopped)
                return;

            if (result != LinkFrame::ReadResult::frame)
            {
                // A read ended by our own close is not the peer's doing: close()
                // reports the loss itself.
                if (! threadShouldExit())
                    connection.readerFinished();
                return;
            }

            if (body.isEmpty())
                continue;

            connection.framesArrived = true;

            // Do not run ahead of the message thread: a peer flooding us with frames
            // would otherwise fill the message queue without bound.
            while (target->pending.load() >= maxPendingMessages)
            {
                if (threadShouldExit())
                    return;

                wait (2);
            }

            ++target->pending;
            Target::post (target, [b = std::move (body), t = target.get()] (LinkConnection& c)
            {
                --t->pending;
                c.messageReceived (b);
            });
        }
    }

private:
    LinkConnection& connection;
    juce::StreamingSocket& socket;
    std::shared_ptr<Target> target;
};

LinkConnection::LinkConnection()
    : LinkConnection (nullptr)
{
}

LinkConnection::LinkConnection (std::shared_ptr<LinkPoller> sharedReader)
    : target (std::make_shared<Target>()),
      poller (std::move (sharedReader))
{
    target->owner = this;
}

LinkConnection::~LinkConnection()
{
    closeWithoutCallbacks();
}

void LinkConnection::closeWithoutCallbacks()
{
    {
        const juce::ScopedLock sl (target->lock);
        target->owner = nullptr;
    }

    close (false);
}

bool LinkConnection::connectToLocalPort (int port, int timeoutMs)
{
    disconnect();

    auto s = std::make_unique<juce::StreamingSocket>();

    if (! s->connect ("127.0.0.1", port, timeoutMs))
        return false;

    return start (std::move (s));
}

bool LinkConnection::takeSocket (std::unique_ptr<juce::StreamingSocket> newSocket)
{
    disconnect();

    if (newSocket == nullptr)
        return false;

    return start (std::move (newSocket));
}

bool LinkConnection::start (std::unique_ptr<juce::StreamingSocket> newSocket)
{
    if (! newSocket->isConnected() || ! PeerCheck::isSameUser (*newSocket))
    {
        newSocket->close();
        return false;
    }

    const juce::ScopedLock sl (socketLock);
    socket = std::move (newSocket);
    readerDone = false;
    hungUp = false;
    framesArrived = false;
    madePosted = true;

    // A shared reader hands connectionMade over itself, ahead of the frames it reads.
    if (poller != nullptr)
    {
        poller->add (*this, socket->getRawSocketHandle());
        polled = true;
    }
    else
    {
        Target::post (target, [] (LinkConnection& c) { c.connectionMade(); });
        reader = std::make_unique<Reader> (*this, *socket);
        reader->startThread();
    }

    return true;
}

void LinkConnection::disconnect()
{
    close (true);
}

void LinkConnection::close (bool notify)
{
    std::unique_ptr<Reader> oldReader;
    std::unique_ptr<juce::StreamingSocket> oldSocket;
    bool wasPolled = false;

    {
        const juce::ScopedLock sl (socketLock);
        oldReader = std::move (reader);
        oldSocket = std::move (socket);
        wasPolled = std::exchange (polled, false);
    }

    // Off the shared reader before the socket goes, so it never reads a closed handle
    // (or one that a new socket has taken meanwhile). It reports the loss itself, after
    // the frames it read and has not handed over yet.
    if (wasPolled)
        poller->remove (*this, notify);

    // Ask the reader to stop, then shut the socket down: that wakes its poll at
    // once (the read ends as closed), so the wait below is short instead of a
    // whole poll slice on the caller's thread, usually the message thread.
    if (oldReader != nullptr)
        oldReader->signalThreadShouldExit();

    if (oldSocket != nullptr && oldSocket->isConnected())
        ::shutdown (oldSocket->getRawSocketHandle(), SHUT_RDWR);

    if (oldReader != nullptr)
        oldReader->stopThread (-1);

    if (oldSocket != nullptr)
        oldSocket->close();

    if (madePosted.exchange (false) && notify)
        Target::post (target, [] (LinkConnection& c) { c.connectionLost(); });
}

void LinkConnection::readerFinished()
{
    // Runs on the reading thread, which cannot stop itself: mark the connection
    // down and report it; the socket is closed by the next disconnect or connect.
    readerDone = true;

    {
        const juce::ScopedLock sl (socketLock);

        if (socket != nullptr)
            ::shutdown (socket->getRawSocketHandle(), SHUT_RDWR);
    }

    if (madePosted.exchange (false))
        Target::post (target, [] (LinkConnection& c) { c.connectionLost(); });
}

void LinkConnection::hangUp()
{
    const juce::ScopedLock sl (socketLock);

    if (socket != nullptr && socket->isConnected())
    {
        hungUp = true;
        ::shutdown (socket->getRawSocketHandle(), SHUT_RDWR);
    }
}

bool LinkConnection::hasFrameWaiting() const
{
    const juce::ScopedLock sl (socketLock);
    return socket != nullptr && socket->isConnected() && LinkFrame::frameWaiting (socket->getRawSocketHandle());
}

bool LinkConnection::isConnected() const
{
    const juce::ScopedLock sl (socketLock);
    return socket != nullptr && socket->isConnected() && ! readerDone && ! hungUp;
}

bool LinkConnection::sendMessage (const juce::MemoryBlock& body)
{
    if (body.getSize() > LinkFrame::maxBodySize)
        return false;

    bool ok = false;

    {
        const juce::ScopedLock sl (socketLock);

        if (socket == nullptr || readerDone)
            return false;

        ok = LinkFrame::write (*socket, body);
    }

    if (! ok)
        disconnect();

    return ok;
}
