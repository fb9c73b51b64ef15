#pragma once
#include "link/LinkFrame.h"
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <sys/socket.h>

/**
    A minimal desk for the tests: listens on a free port of 127.0.0.1, takes one
    instance at a time, records every frame it receives (decoded with JUCE's own
    reader, so our encoder is checked against it) and sends raw bytes or messages.

    The test runs on the message thread; every wait pumps the message loop so the
    link's timer and callbacks run meanwhile.
*/
class TestDesk
{
public:
    TestDesk()
    {
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~TestDesk()
    {
        // Closing a socket that another thread waits on races with that thread's reads of it
        // (and the number may be reused meanwhile): a shutdown wakes the waiter, and the socket
        // is closed once the waiter has gone.
        stopping = true;
        ::shutdown (listener.getRawSocketHandle(), SHUT_RDWR);
        acceptThread.join();
        listener.close();
        dropClient();
    }

    int getPort() const { return port; }

    /** Number of connections accepted so far. */
    int getAccepts() const { return accepts.load(); }

    /** Pumps the message loop until pred() holds or timeoutMs passes. */
    static bool pumpUntil (const std::function<bool()>& pred, int timeoutMs)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! pred())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    static void pump (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    bool waitForClient (int timeoutMs = 3000)
    {
        return pumpUntil ([this] { return hasClient(); }, timeoutMs);
    }

    bool hasClient() const
    {
        const juce::ScopedLock sl (lock);
        return client != nullptr;
    }

    /** Waits for the next received message of the given type and removes it and
        everything before it from the queue. Invalid tree on time-out. */
    juce::ValueTree next (const juce::String& type, int timeoutMs = 3000)
    {
        juce::ValueTree found;

        pumpUntil ([&]
        {
            const juce::ScopedLock sl (lock);

            while (! received.empty())
            {
                auto m = received.front();
                received.pop_front();

                if (m.hasType (type))
                {
                    found = m;
                    return true;
                }
            }

            return false;
        }, timeoutMs);

        return found;
    }

    /** The next received message of any type (invalid on time-out). */
    juce::ValueTree nextAny (int timeoutMs = 3000)
    {
        juce::ValueTree found;

        pumpUntil ([&]
        {
            const juce::ScopedLock sl (lock);

            if (received.empty())
                return false;

            found = received.front();
            received.pop_front();
            return true;
        }, timeoutMs);

        return found;
    }

    void clearReceived()
    {
        const juce::ScopedLock sl (lock);
        received.clear();
    }

    /** Every message received so far that is still queued. */
    std::vector<juce::ValueTree> queued() const
    {
        const juce::ScopedLock sl (lock);
        return { received.begin(), received.end() };
    }

    bool sendRaw (const void* data, size_t size)
    {
        const juce::ScopedLock sl (lock);
        return client != nullptr && client->write (data, (int) size) == (int) size;
    }

    bool sendRaw (const juce::MemoryBlock& block) { return sendRaw (block.getData(), block.getSize()); }

    /** Sends one message framed and serialised as JUCE would. */
    bool send (const juce::ValueTree& message)
    {
        juce::MemoryOutputStream body;
        message.writeToStream (body);
        return sendRaw (LinkFrame::make (body.getData(), body.getDataSize()));
    }

    void dropClient()
    {
        std::unique_ptr<juce::StreamingSocket> old;
        std::thread oldReader;

        {
            const juce::ScopedLock sl (lock);
            old = std::move (client);
            oldReader = std::move (readThread);
        }

        // As in the destructor: the reader wakes from the shutdown, and the socket closes after it.
        if (old != nullptr)
            ::shutdown (old->getRawSocketHandle(), SHUT_RDWR);

        if (oldReader.joinable())
            oldReader.join();
    }

private:
    void acceptLoop()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> s (listener.waitForNextConnection());

            if (s == nullptr)
                continue;

            ++accepts;
            dropClient();

            const juce::ScopedLock sl (lock);
            client = std::move (s);
            auto* raw = client.get();
            readThread = std::thread ([this, raw] { readLoop (*raw); });
        }
    }

    void readLoop (juce::StreamingSocket& s)
    {
        for (;;)
        {
            juce::MemoryBlock body;

            if (LinkFrame::read (s, body, [this] { return stopping.load(); }) != LinkFrame::ReadResult::frame)
                return;

            auto tree = juce::ValueTree::readFromData (body.getData(), body.getSize());
            const juce::ScopedLock sl (lock);
            received.push_back (tree);
        }
    }

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepts { 0 };
    std::thread acceptThread, readThread;
    juce::CriticalSection lock;
    std::unique_ptr<juce::StreamingSocket> client;
    std::deque<juce::ValueTree> received;
};
