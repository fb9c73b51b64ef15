#include "link/LinkPoller.h"
#include "link/LinkTarget.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr size_t scratchSize = 16384;

    // A socket that keeps filling the scratch block is read at most this many times a
    // round, so one flooding peer cannot keep the others waiting.
    constexpr int readsPerRound = 4;

    // While a connection waits for the message thread to catch up, the poll looks this
    // often whether it has.
    constexpr int heldBackPollMs = 2;

    // Without a wake-up pipe (the system refused one) added and removed connections are
    // seen within this time.
    constexpr int unwakeablePollMs = 100;

    void makeNonBlocking (int handle)
    {
        ::fcntl (handle, F_SETFL, ::fcntl (handle, F_GETFL) | O_NONBLOCK);
        ::fcntl (handle, F_SETFD, FD_CLOEXEC);
    }
}

// What the poller keeps for one connection: where the frame being read stands, and the
// bytes already read past a frame the message thread had no room for.
struct LinkPoller::Entry
{
    LinkConnection* connection = nullptr;
    int handle = -1;
    std::shared_ptr<LinkConnection::Target> target;

    char header[LinkFrame::headerSize] {};
    size_t headerGot = 0;
    juce::MemoryBlock body;
    size_t bodyGot = 0;

    juce::MemoryBlock carry;
    size_t carryPos = 0;

    bool ready = false;     // the last poll found something on the socket
    bool removed = false;

    bool isHeldBack() const noexcept
    {
        return target->pending.load() >= LinkConnection::maxPendingMessages || ! carry.isEmpty();
    }
};

// One callback for the message thread: the connection is up, a frame body, or the end
// of the connection.
struct LinkPoller::Delivery
{
    enum class Kind { made, frame, lost };

    std::shared_ptr<LinkConnection::Target> target;
    Kind kind = Kind::frame;
    juce::MemoryBlock body;
};

// What waits for the message thread, and whether a callback that takes it is on its way.
// Shared with that callback, so the poller may go while one is still queued.
struct LinkPoller::HandOver : std::enable_shared_from_this<HandOver>
{
    juce::CriticalSection lock;
    std::vector<Delivery> batch;
    bool posted = false;
    double firstQueued = 0.0, lastPosted = -1.0e9;   // milliseconds

    void queue (Delivery d)
    {
        const juce::ScopedLock sl (lock);
        noteFirst();
        batch.push_back (std::move (d));
    }

    void queue (std::vector<Delivery>& deliveries)
    {
        const juce::ScopedLock sl (lock);
        noteFirst();
        std::move (deliveries.begin(), deliveries.end(), std::back_inserter (batch));
        deliveries.clear();
    }

    // When the poller is to post what waits: not before it has waited holdMs, nor within
    // an interval of the last post; never while nothing waits or a callback is on its way.
    double postAt (double holdMs) const
    {
        const juce::ScopedLock sl (lock);

        if (posted || batch.empty())
            return std::numeric_limits<double>::infinity();

        return juce::jmax (firstQueued + holdMs, lastPosted + LinkPoller::handOverIntervalMs);
    }

    // One callback at a time: what is queued while it waits goes with it.
    void post()
    {
        {
            const juce::ScopedLock sl (lock);

            if (posted || batch.empty())
                return;

            posted = true;
            lastPosted = juce::Time::getMillisecondCounterHiRes();
        }

        juce::MessageManager::callAsync ([self = shared_from_this()] { self->deliver(); });
    }

    void deliver()
    {
        std::vector<Delivery> taken;

        {
            const juce::ScopedLock sl (lock);
            taken.swap (batch);
            posted = false;
        }

        for (auto& d : taken)
        {
            if (d.kind == Delivery::Kind::frame)
                --d.target->pending;

            d.target->call ([&d] (LinkConnection& c)
            {
                switch (d.kind)
                {
                    case Delivery::Kind::made:  c.connectionMade(); break;
                    case Delivery::Kind::frame: c.messageReceived (d.body); break;
                    case Delivery::Kind::lost:  c.connectionLost(); break;
                }
            });
        }
    }

private:
    void noteFirst()
    {
        if (batch.empty())
            firstQueued = juce::Time::getMillisecondCounterHiRes();
    }
};

class LinkPoller::Thread : public juce::Thread
{
public:
    explicit Thread (LinkPoller& p) : juce::Thread ("KQ desk links"), poller (p) {}
    void run() override { poller.run(); }

private:
    LinkPoller& poller;
};

LinkPoller::LinkPoller (int takenWithinMs)
    : handOver (std::make_shared<HandOver>()),
      holdMs (juce::jmax (0, takenWithinMs)),
      scratch (scratchSize)
{
    int fds[2];

    if (::pipe (fds) == 0)
    {
        wakeRead = fds[0];
        wakeWrite = fds[1];
        makeNonBlocking (wakeRead);
        makeNonBlocking (wakeWrite);
    }
}

LinkPoller::~LinkPoller()
{
    {
        const juce::ScopedLock sl (lock);
        stopping = true;
    }

    wake();

    if (thread != nullptr)
        thread->stopThread (-1);

    for (auto handle : { wakeRead, wakeWrite })
        if (handle >= 0)
            ::close (handle);
}

void LinkPoller::add (LinkConnection& connection, int handle)
{
    auto entry = std::make_shared<Entry>();
    entry->connection = &connection;
    entry->handle = handle;
    entry->target = connection.target;

    {
        const juce::ScopedLock sl (lock);
        handOver->queue ({ entry->target, Delivery::Kind::made, {} });
        entries.push_back (std::move (entry));

        if (thread == nullptr)
        {
            thread = std::make_unique<Thread> (*this);
            thread->startThread();
        }
    }

    handOver->post();
    wake();
}

void LinkPoller::remove (LinkConnection& connection, bool reportLost)
{
    {
        const juce::ScopedLock sl (lock);
        auto found = std::find_if (entries.begin(), entries.end(),
                                   [&connection] (const auto& e) { return e->connection == &connection; });

        if (found != entries.end())
        {
            (*found)->removed = true;
            entries.erase (found);
        }

        // Under the lock, so the loss is queued once, by this or by the reader's finish,
        // and after every frame read from the connection.
        if (reportLost && connection.madePosted.exchange (false))
            handOver->queue ({ connection.target, Delivery::Kind::lost, {} });
    }

    handOver->post();
    wake();
}

void LinkPoller::wake()
{
    if (wakeWrite >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] auto written = ::write (wakeWrite, &byte, 1);   // a full pipe wakes the poll as well
    }
}

void LinkPoller::waitForWake (int timeoutMs)
{
    pollfd fd { wakeRead, POLLIN, 0 };

    if (wakeRead < 0)
        juce::Thread::sleep (timeoutMs);
    else if (::poll (&fd, 1, timeoutMs) > 0)
        for (char drain[64]; ::read (wakeRead, drain, sizeof (drain)) > 0;) {}
}

void LinkPoller::takeWaiting()
{
    handOver->deliver();
}

void LinkPoller::run()
{
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Entry>> polled;
    std::vector<Delivery> out;

    // After a round that read frames the sockets rest until nextRound.
    auto nextRound = juce::Time::getMillisecondCounterHiRes();
    bool resting = false;

    auto msUntil = [] (double when, double now)
    {
        return when == std::numeric_limits<double>::infinity() ? -1 : juce::jmax (0, (int) std::ceil (when - now));
    };

    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);

            if (stopping)
                return;
        }

        auto now = juce::Time::getMillisecondCounterHiRes();
        const auto postAt = handOver->postAt (holdMs);

        if (now >= postAt)
        {
            handOver->post();
            continue;
        }

        // Meanwhile only a connection added or removed (or the end) wakes the thread:
        // what the peers send waits in the sockets for one round.
        if (resting && now < nextRound)
        {
            waitForWake (msUntil (juce::jmin (nextRound, postAt), now));
            continue;
        }

        resting = false;
        bool heldBack = false;
        fds.clear();
        polled.clear();
        fds.push_back ({ wakeRead, POLLIN, 0 });

        {
            const juce::ScopedLock sl (lock);

            for (auto& e : entries)
            {
                if (e->isHeldBack())
                {
                    heldBack = true;
                    continue;
                }

                fds.push_back ({ e->handle, POLLIN, 0 });
                polled.push_back (e);
            }
        }

        // The wait is without the lock, so adding or removing a connection waits at most
        // for the reading of what a round found there, never for a peer.
        int timeout = heldBack ? heldBackPollMs : (wakeRead < 0 ? unwakeablePollMs : -1);
        const int untilPost = msUntil (postAt, now);

        if (untilPost >= 0 && (timeout < 0 || untilPost < timeout))
            timeout = untilPost;

        if (::poll (fds.data(), (nfds_t) fds.size(), timeout) < 0)
        {
            if (errno != EINTR)
                juce::Thread::sleep (heldBackPollMs);

            continue;
        }

        if ((fds[0].revents & POLLIN) != 0)
        {
            char drain[64];
            while (::read (wakeRead, drain, sizeof (drain)) > 0) {}
        }

        for (size_t i = 0; i < polled.size(); ++i)
            polled[i]->ready = fds[i + 1].revents != 0;

        const juce::ScopedLock sl (lock);

        if (stopping)
            return;

        for (auto& e : entries)
            if (e->ready || ! e->carry.isEmpty())
                read (*e, out);

        entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const auto& e) { return e->removed; }),
                       entries.end());

        // Queued under the lock: a connection that is closed meanwhile queues its own
        // connectionLost only after what was read from it.
        if (! out.empty())
        {
            handOver->queue (out);
            resting = true;
            nextRound = juce::Time::getMillisecondCounterHiRes() + handOverIntervalMs;
        }
    }
}

void LinkPoller::read (Entry& e, std::vector<Delivery>& out)
{
    if (e.target->pending.load() >= LinkConnection::maxPendingMessages)
        return;

    if (! e.carry.isEmpty())
    {
        size_t consumed = 0;

        if (! feed (e, static_cast<const char*> (e.carry.getData()) + e.carryPos,
                    e.carry.getSize() - e.carryPos, consumed, out))
        {
            finish (e, out);
            return;
        }

        e.carryPos += consumed;

        if (e.carryPos < e.carry.getSize())
            return;

        e.carry.reset();
        e.carryPos = 0;
    }

    if (! std::exchange (e.ready, false))
        return;

    for (int r = 0; r < readsPerRound; ++r)
    {
        const auto n = ::recv (e.handle, scratch.get(), scratchSize, MSG_DONTWAIT);

        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;

        if (n <= 0)
        {
            finish (e, out);
            return;
        }

        size_t consumed = 0;

        if (! feed (e, scratch.get(), (size_t) n, consumed, out))
        {
            finish (e, out);
            return;
        }

        if (consumed < (size_t) n)
        {
            e.carry.replaceAll (scratch.get() + consumed, (size_t) n - consumed);
            e.carryPos = 0;
            return;
        }

        if ((size_t) n < scratchSize)
            return;
    }
}

bool LinkPoller::feed (Entry& e, const char* data, size_t size, size_t& consumed, std::vector<Delivery>& out)
{
    consumed = 0;

    while (consumed < size)
    {
        if (e.headerGot < (size_t) LinkFrame::headerSize)
        {
            const auto n = juce::jmin ((size_t) LinkFrame::headerSize - e.headerGot, size - consumed);
            std::memcpy (e.header + e.headerGot, data + consumed, n);
            e.headerGot += n;
            consumed += n;

            if (e.headerGot < (size_t) LinkFrame::headerSize)
                return true;

            juce::uint32 bodySize = 0;

            if (LinkFrame::parseHeader (e.header, bodySize) != LinkFrame::Header::ok)
                return false;

            if (bodySize == 0)
            {
                e.headerGot = 0;   // an empty frame carries nothing
                continue;
            }

            e.body.setSize (bodySize);
            e.bodyGot = 0;
            continue;
        }

        const auto n = juce::jmin (e.body.getSize() - e.bodyGot, size - consumed);
        std::memcpy (static_cast<char*> (e.body.getData()) + e.bodyGot, data + consumed, n);
        e.bodyGot += n;
        consumed += n;

        if (e.bodyGot < e.body.getSize())
            return true;

        e.headerGot = 0;
        e.connection->framesArrived = true;
        ++e.target->pending;
        out.push_back ({ e.target, Delivery::Kind::frame, std::move (e.body) });
        e.body = {};

        if (e.target->pending.load() >= LinkConnection::maxPendingMessages)
            return true;
    }

    return true;
}

void LinkPoller::finish (Entry& e, std::vector<Delivery>& out)
{
    // The peer left, the socket failed or the stream cannot be trusted: the connection is
    // down and reports it after its last frames; its socket is closed by the next
    // disconnect or connect, which no longer finds it here.
    auto& c = *e.connection;
    c.readerDone = true;
    ::shutdown (e.handle, SHUT_RDWR);

    if (c.madePosted.exchange (false))
        out.push_back ({ e.target, Delivery::Kind::lost, {} });

    e.removed = true;
}
