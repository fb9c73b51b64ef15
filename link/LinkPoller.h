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
    what each ready socket holds, cuts it into frames with the same bounds as
    LinkFrame::read, and posts everything one wakeup read to the message thread as one
    callback, each connection's frames in their order.

    A connection uses it when constructed with it (see LinkConnection's constructor);
    everything the link promises holds as with a thread of its own. The poller may outlive
    or be outlived by its connections: each holds a share of it.
*/
class LinkPoller
{
public:
    /** Starts nothing yet: the thread runs from the first connection on. */
    LinkPoller();

    /** Stops the thread. Its connections are gone or keep it alive, so it reads none. */
    ~LinkPoller();

private:
    friend class LinkConnection;
    struct Entry;
    struct Delivery;
    class Thread;

    /** Starts reading a connected socket's handle for the connection. Any thread. */
    void add (LinkConnection& connection, int handle);

    /** Stops reading for the connection; once it returns, the poller touches neither the
        connection nor its socket again. Waits at most for the round in progress, which
        only reads what is already there. Any thread. */
    void remove (LinkConnection& connection);

    void run();
    void wake();
    void read (Entry& entry, std::vector<Delivery>& out);
    bool feed (Entry& entry, const char* data, size_t size, size_t& consumed, std::vector<Delivery>& out);
    void finish (Entry& entry, std::vector<Delivery>& out);
    static void deliver (std::vector<Delivery>& deliveries);

    juce::CriticalSection lock;
    std::vector<std::shared_ptr<Entry>> entries;
    std::unique_ptr<Thread> thread;
    int wakeRead = -1, wakeWrite = -1;
    bool stopping = false;
    juce::HeapBlock<char> scratch;

    JUCE_DECLARE_NON_COPYABLE (LinkPoller)
};
