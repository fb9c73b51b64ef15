#pragma once
#include "link/LinkConnection.h"
#include <memory>
#include <vector>

/**
    One reading thread for many console-link connections: the desk's, which hears every
    instance of a session at once.

    A thread per connection would wake once for every frame of every instance (about a
    thousand times a second with a full desk) and post each frame to the message thread
    on its own. This one waits in a single poll() over all the sockets it reads, takes
    what each ready socket holds and cuts it into frames with the same bounds as
    LinkFrame::read.

    Real instances send on timers of their own, so their frames arrive one by one,
    spread over their interval. Waking the message thread for each would cost more than
    handling them, so what is read is handed over in batches, each carrying every frame
    read since the last (none merged or dropped), each connection's connectionMade,
    frames and connectionLost in their order. After a round that read frames, the sockets
    rest for handOverIntervalMs: what arrives meanwhile is read in one round at its turn.

    A batch goes to the message thread in one posted callback, at most one per
    handOverIntervalMs (a frame after a quiet spell goes at once), or, for an owner whose
    own timer runs anyway, when that timer takes it (takeWaiting): then the poller posts
    only a batch that has waited longer than the owner said it would, and at once one
    that holds a connection made or closed by its owner.

    A connection uses it when constructed with it (see LinkConnection's constructor);
    everything the link promises holds as with a thread of its own. The poller may outlive
    or be outlived by its connections: each holds a share of it.
*/
class LinkPoller
{
public:
    /** Starts nothing yet: the thread runs from the first connection on. An owner that
        calls takeWaiting() on a timer names the longest a batch of frames may wait for it;
        with 0 the poller hands every batch over itself. */
    explicit LinkPoller (int takenWithinMs = 0);

    /** Stops the thread. Its connections are gone or keep it alive, so it reads none. */
    ~LinkPoller();

    /** How long the sockets rest after a round that read frames, and the shortest time
        between two posted hand-overs that carry frames: without an owner that takes them,
        a frame waits at most about this long for the message thread. */
    static constexpr int handOverIntervalMs = 5;

    /** Delivers what has been read and not handed over yet, now. Message thread. */
    void takeWaiting();

private:
    friend class LinkConnection;
    struct Entry;
    struct Delivery;
    struct HandOver;
    class Thread;

    /** Starts reading a connected socket's handle for the connection; its connectionMade
        goes ahead of everything read from it. Any thread. */
    void add (LinkConnection& connection, int handle);

    /** Stops reading for the connection; once it returns, the poller touches neither the
        connection nor its socket again. With reportLost, the connection's connectionLost
        (when it is owed one) follows what was read from it. Waits at most for the round in
        progress, which only reads what is already there. Any thread. */
    void remove (LinkConnection& connection, bool reportLost);

    void run();
    void wake();
    void waitForWake (int timeoutMs);
    void read (Entry& entry, std::vector<Delivery>& out);
    bool feed (Entry& entry, const char* data, size_t size, size_t& consumed, std::vector<Delivery>& out);
    void finish (Entry& entry, std::vector<Delivery>& out);

    juce::CriticalSection lock;   // taken before the hand-over's, never after it
    std::vector<std::shared_ptr<Entry>> entries;
    const std::shared_ptr<HandOver> handOver;
    const double holdMs;
    std::unique_ptr<Thread> thread;
    int wakeRead = -1, wakeWrite = -1;
    bool stopping = false;
    juce::HeapBlock<char> scratch;

    JUCE_DECLARE_NON_COPYABLE (LinkPoller)
};
