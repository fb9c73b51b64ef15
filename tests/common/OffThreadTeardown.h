#pragma once
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>
#include <thread>

/** Destroys an object on a host thread of its own while the message thread is inside a
    callback, as JUCE's LV2 wrapper on Linux does with a processor (the plug-in's message loop
    runs on a thread of the wrapper's, the host's thread builds and destroys the instance).
    True when the destruction waited for the callback to end: then no timer, async update or
    posted callback of the object can run while it is half gone. */
template <typename Object>
bool destructionWaitsForTheMessageThread (std::unique_ptr<Object> object)
{
    std::atomic<bool> inCallback { false }, destroyed { false };
    bool destroyedDuringCallback = true;

    juce::MessageManager::callAsync ([&]
    {
        inCallback = true;
        // A destruction that does not wait takes microseconds: it is over long before this.
        juce::Thread::sleep (150);
        destroyedDuringCallback = destroyed.load();
    });

    std::thread host ([&]
    {
        while (! inCallback.load())
            std::this_thread::yield();

        object.reset();
        destroyed = true;
    });

    // The callback runs in here, and so does whatever the host thread waits for.
    while (! destroyed.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    host.join();
    return ! destroyedDuringCallback;
}
