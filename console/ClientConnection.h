#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "link/LinkConnection.h"
#include <atomic>
#include <memory>
#include <vector>

class Console;

/**
    The desk's end of one instance's console link.

    The server hands it an accepted socket; the desk's one LinkPoller takes
    bounded frames off it (and off every other instance's) and delivers them on
    the message thread, where all of the desk's state lives.
*/
class ClientConnection : public LinkConnection
{
public:
    /** Creates an unconnected connection whose values are the strip defaults. */
    explicit ClientConnection (Console& owner);

    /** Disconnects first (no callback follows), then releases the members. */
    ~ClientConnection() override;

    /** Takes over an accepted socket; false (socket closed) when its peer is refused. */
    bool attachSocket (std::unique_ptr<juce::StreamingSocket> accepted);

    /** True once the server has handed this connection its socket. */
    bool hasSocket() const noexcept                 { return socketHanded.load(); }

    /** Sends one message; dropped silently when the connection is closed. */
    void send (const juce::ValueTree& message);

    /** Sends "set" of one parameter; "g" is added only for a gesture-wrapped change. */
    void sendSet (const juce::String& paramId, double value, bool gesture);

    /** Sends "gesture" for one parameter. */
    void sendGesture (const juce::String& paramId, bool begin);

    /** Milliseconds since the connection was handed its socket. */
    juce::uint32 millisecondsSinceAccept() const noexcept;

    /** True once a "hello" has fixed the connection's kind. */
    bool hasHello() const noexcept                  { return kindFixed.load(); }

    //==============================================================================
    // The desk has two rules for a peer that does not introduce itself, and they look at
    // different things. The cap at accept time (Console::maxSilentConnections) counts the
    // silent connections, from which nothing at all has come: it must not wait for the
    // message thread, so any frame that has arrived counts as speech. The tick closes the
    // connections whose "hello" is overdue (Console::helloTimeoutMs): whatever else a peer
    // sends, only a "hello" makes it an instance.

    /** True while the connection holds its socket and nothing has come from its peer yet.
        A real instance sends its "hello" as soon as it is connected, so it is silent only
        until those bytes arrive, long before the message thread reads them; a frame that
        has arrived but waits for the shared reader (busy with a crowd of newcomers) counts. */
    bool isSilent() const
    {
        return hasSocket() && isConnected() && ! hasReceivedFrame() && ! hasHello() && ! hasFrameWaiting();
    }

    /** True while the connection holds its socket and has not said "hello" within
        Console::helloTimeoutMs of its accept, whether or not its peer sent anything else. */
    bool isHelloOverdue() const;

    void connectionMade() override {}
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& body) override;

    //==============================================================================
    juce::String id, name;
    juce::Colour colour { 0u };
    int seq = 0;
    bool isMaster = false;
    float vuL = -60.0f, vuR = -60.0f, pkL = 0.0f, pkR = 0.0f;
    std::vector<float> values;
    float inLevel = 0.0f, outLevel = 0.0f, grLevel = 0.0f, gateLevel = 0.0f;

    /** From the last "meters": 1 while the mix bus owns the power rail, 0 while it does not,
        -1 when the instance does not say (an instance older than the field). */
    int railOwner = -1;

    /** From the last "meters": the strip's current program, -1 when the instance does not
        say (an instance older than the field). */
    int program = -1;
    bool soloed = false;
    bool registered = false;
    Console* console = nullptr;

    /** Longest track name kept; longer ones are cut. */
    static constexpr int maxNameLength = 128;

private:
    struct MetersReading;

    void handleHello (const juce::ValueTree& message);
    void handleParams (const juce::ValueTree& message);
    void handleMeters (const MetersReading& meters);

    std::atomic<bool> socketHanded { false };
    std::atomic<juce::uint32> acceptTime { 0 };
    bool lostHandled = false;
    bool dropped = false;
    std::atomic<bool> kindFixed { false }; // written on the message thread, read on the accept thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClientConnection)
};
