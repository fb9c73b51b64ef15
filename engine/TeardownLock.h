#pragma once
#include <juce_events/juce_events.h>
#include <memory>

/**
    Keeps the message thread out of an object's callbacks while another thread destroys it.

    JUCE's LV2 wrapper on Linux runs the plug-in's message loop on a thread of its own and
    builds and destroys the processor on the host's thread. The processor's timers (the
    parameter tree's, the console link's), its async updates and the link's posted callbacks
    all run on that message thread; one of them running while the host's thread frees what it
    reads corrupts the host's heap. JUCE's answer to deleting such objects off the message
    thread is its message manager lock, held for the whole destruction.

    Listed as an object's first base, so that its destructor, which lets the message thread
    go, runs last, after every member and every other base is gone.
*/
class TeardownLock
{
public:
    TeardownLock() = default;
    ~TeardownLock();

    /** First thing in the most-derived destructor: waits until the message thread is between
        two callbacks and holds it there until the object is gone. Nothing to wait for on the
        message thread itself or without a message manager. */
    void lockForTeardown();

private:
    std::unique_ptr<juce::MessageManagerLock> held;

    JUCE_DECLARE_NON_COPYABLE (TeardownLock)
};
