#pragma once
// A test instance that speaks the console link to a desk: raw frames over a
// real loopback socket, with its own reader thread collecting what the desk sends.
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include "link/LinkFrame.h"
#include "link/LinkCodec.h"
#include <functional>
#include <memory>
#include <vector>

namespace desktest
{

/** A port nobody listens on right now. */
inline int freePort()
{
    juce::StreamingSocket s;
    s.createListener (0, "127.0.0.1");
    const int port = s.getBoundPort();
    s.close();
    return port;
}

/** Runs the message loop until the condition holds or the time is up. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs the message loop for a while. */
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

class DeskPeer : private juce::Thread
{
public:
    DeskPeer() : juce::Thread ("desk test peer") {}
    ~DeskPeer() override { close(); }

    bool connect (int port)
    {
        if (! socket.connect ("127.0.0.1", port, 1000))
            return false;
        startThread();
        return true;
    }

    void close()
    {
        signalThreadShouldExit();
        stopThread (2000);
        socket.close();
    }

    /** Sends one message as the desk expects it. */
    bool send (const juce::ValueTree& message)
    {
        return LinkFrame::write (socket, LinkCodec::encode (message));
    }

    /** Sends raw bytes, framed or not. */
    bool sendRaw (const void* data, size_t size)
    {
        return socket.write (data, (int) size) == (int) size;
    }

    bool hello (const juce::String& id, int seq, const juce::String& kind = "strip",
                const juce::String& name = {}, const juce::String& colour = "0")
    {
        juce::ValueTree m ("hello");
        m.setProperty ("id", id, nullptr);
        m.setProperty ("name", name, nullptr);
        m.setProperty ("colour", colour, nullptr);
        m.setProperty ("ch", 2, nullptr);
        m.setProperty ("kind", kind, nullptr);
        m.setProperty ("seq", seq, nullptr);
        return send (m);
    }

    /** Everything received so far, of one type (all when type is empty). */
    std::vector<juce::ValueTree> received (const juce::String& type = {}) const
    {
        const juce::ScopedLock sl (lock);
        std::vector<juce::ValueTree> out;
        for (auto& m : inbox)
            if (type.isEmpty() || m.hasType (type))
                out.push_back (m);
        return out;
    }

    /** The last message of a type, or an invalid tree. */
    juce::ValueTree last (const juce::String& type) const
    {
        auto all = received (type);
        return all.empty() ? juce::ValueTree() : all.back();
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        inbox.clear();
    }

    /** Pumps the message loop until a message of the type arrived. */
    bool waitFor (const juce::String& type, int timeoutMs = 3000)
    {
        return pumpUntil ([&] { return ! received (type).empty(); }, timeoutMs);
    }

    /** Pumps the message loop until the desk closed the connection. */
    bool waitForClose (int timeoutMs = 3000)
    {
        return pumpUntil ([&] { return closedByDesk.load(); }, timeoutMs);
    }

    bool isClosedByDesk() const { return closedByDesk.load(); }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            juce::MemoryBlock body;
            const auto r = LinkFrame::read (socket, body, [this] { return threadShouldExit(); });
            if (r == LinkFrame::ReadResult::stopped)
                return;
            if (r != LinkFrame::ReadResult::frame)
            {
                closedByDesk = true;
                return;
            }
            const juce::ScopedLock sl (lock);
            inbox.push_back (LinkCodec::decode (body));
        }
    }

    juce::StreamingSocket socket;
    juce::CriticalSection lock;
    std::vector<juce::ValueTree> inbox;
    std::atomic<bool> closedByDesk { false };
};

} // namespace desktest
