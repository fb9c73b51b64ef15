#pragma once
#include "link/LinkConnection.h"
#include "link/LinkPoller.h"

/** A connection that notes every callback it gets: "made", "lost", or a frame's body as text. */
struct Recorder : LinkConnection
{
    /** Read by the poller, or by a thread of its own when there is none. */
    explicit Recorder (std::shared_ptr<LinkPoller> sharedReader = {}) : LinkConnection (std::move (sharedReader)) {}
    ~Recorder() override { closeWithoutCallbacks(); }
    void connectionMade() override { events.add ("made"); }
    void connectionLost() override { events.add ("lost"); }
    void messageReceived (const juce::MemoryBlock& b) override { events.add (b.toString()); }
    juce::StringArray events;
};
