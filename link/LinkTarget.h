#pragma once
#include "link/LinkConnection.h"
#include <atomic>

// Where a connection's posted callbacks go, shared by its reading thread or the LinkPoller
// that reads it. The owner pointer is cleared (under the lock) before the connection dies,
// so a callback still queued then does nothing.
struct LinkConnection::Target
{
    juce::CriticalSection lock;
    LinkConnection* owner = nullptr;

    // Frames read and not yet delivered: the reader holds back at maxPendingMessages.
    std::atomic<int> pending { 0 };

    template <typename Fn>
    static void post (const std::shared_ptr<Target>& target, Fn&& fn)
    {
        juce::MessageManager::callAsync ([target, fn = std::forward<Fn> (fn)]
        {
            target->call (fn);
        });
    }

    // Message thread: fn with the owner, when there still is one.
    template <typename Fn>
    void call (Fn&& fn)
    {
        const juce::ScopedLock sl (lock);

        if (owner != nullptr)
            fn (*owner);
    }
};
