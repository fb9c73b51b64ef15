#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <vector>

class Console;

/**
    The desk's end of one instance's console link.

    The server hands it an accepted socket; its own reader thread takes whole
    frames off the socket and posts them to the message thread, where the desk
    state lives. Everything but the reader runs on the message thread.
*/
class ClientConnection : private juce::Thread
{
public:
    /** Creates an unconnected connection whose values are the strip defaults. */
    explicit ClientConnection (Console& owner);

    /** Disconnects first (the reader stops), then releases the members. */
    ~ClientConnection() override;

    /** Takes over an accepted socket and starts reading it. Called once. */
    void attachSocket (int socketHandle);

    /** True once the server has handed this connection its socket. */
    bool hasSocket() const noexcept                 { return socketHanded.load(); }

    /** True while the socket is open and no loss has been handled. */
    bool isConnected() const noexcept;

    /** Closes the socket and handles the loss at once (idempotent). */
    void disconnect();

    /** Sends one message; dropped silently when the connection is closed. */
    void send (const juce::ValueTree& message);

    /** Sends "set" of one parameter; "g" is added only for a gesture-wrapped change. */
    void sendSet (const juce::String& paramId, double value, bool gesture);

    /** Sends "gesture" for one parameter. */
    void sendGesture (const juce::String& paramId, bool begin);

    /** Milliseconds since the connection was accepted. */
    juce::uint32 millisecondsSinceAccept() const noexcept;

    /** True once a "hello" has fixed the connection's kind. */
    bool hasHello() const noexcept                  { return kindFixed; }

    //==============================================================================
    juce::String id, name;
    juce::Colour colour { 0u };
    int seq = 0;
    bool isMaster = false;
    float vuL = -60.0f, vuR = -60.0f, pkL = 0.0f, pkR = 0.0f;
    std::vector<float> values;
    float inLevel = 0.0f, outLevel = 0.0f, grLevel = 0.0f, gateLevel = 0.0f;
    bool soloed = false;
    bool registered = false;
    Console* console = nullptr;

    /** Longest track name kept; longer ones are cut. */
    static constexpr int maxNameLength = 128;

private:
    struct Token { ClientConnection* owner = nullptr; };

    void run() override;
    bool readExactly (void* dest, size_t numBytes);
    void postBody (juce::MemoryBlock body);
    void postLost();

    void messageReceived (const juce::MemoryBlock& body);
    void connectionLost();

    void handleHello (const juce::ValueTree& message);
    void handleParams (const juce::ValueTree& message);
    void handleMeters (const juce::ValueTree& message);

    std::shared_ptr<Token> token;
    std::atomic<int> handle { -1 };
    std::atomic<bool> socketHanded { false };
    std::atomic<int> pendingMessages { 0 };
    bool lostHandled = false;
    bool kindFixed = false;
    juce::uint32 acceptTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClientConnection)
};
