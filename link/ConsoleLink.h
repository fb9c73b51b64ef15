#pragma once
#include "link/ConsoleLinkHost.h"
#include "link/LinkConnection.h"
#include <atomic>
#include <memory>
#include <vector>

/**
    The instance end of the console link: one per strip or mix bus processor that
    runs inside a plug-in or standalone wrapper.

    Connects to the desk on 127.0.0.1, announces the instance ("hello"), mirrors
    every non-meter parameter ("params"), streams meters every 50 ms ("meters") and
    applies what the desk sends ("set", "gesture", "solocut", "global", "regen",
    "count", "newid"). Everything but parameterChanged runs on the message thread.

    The processor creates it last in its constructor and destroys it first in its
    destructor, while the parameter tree still exists.
*/
class ConsoleLink : public LinkConnection,
                    private juce::Timer,
                    private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** The desk's port. */
    static constexpr int defaultPort = 50873;

    /** Builds the link; it does not connect yet (its timer does, on the second tick). */
    explicit ConsoleLink (ConsoleLinkHost& host, int port = defaultPort);

    /** Stops, ends the gestures the desk left open and disconnects. */
    ~ConsoleLink() override;

    /** Solo muting imposed by the desk; read by the strip's audio thread. */
    std::atomic<bool> soloCut { false };

    /** True from connectionMade to connectionLost; read by the editors. */
    std::atomic<bool> connected { false };

    /** Applies one frame body from the desk (also the entry point for fuzzing). */
    void messageReceived (const juce::MemoryBlock& body) override;

    /** Applies one decoded message from the desk. */
    void handleMessage (const juce::ValueTree& message);

    /** The identifiers of the mirrored parameters, in the processor's order. */
    const juce::StringArray& getParamIds() const noexcept { return paramIds; }

private:
    void connectionMade() override;
    void connectionLost() override;
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void sendHello();
    void sendAllParams();
    void send (const juce::ValueTree& message);

    void applySet (const juce::ValueTree& message);
    void applyGesture (const juce::ValueTree& message);
    void endOpenGestures();
    juce::RangedAudioParameter* mirroredParameter (const juce::String& id) const;

    ConsoleLinkHost& host;
    juce::AudioProcessorValueTreeState& state;
    const int port;
    juce::StringArray paramIds;
    std::unique_ptr<std::atomic<bool>[]> dirty;
    int retryTicks = 38;
    int linkSeq = 0;
    juce::String lastName, lastId;
    juce::uint32 lastColour = 0;

    // Gestures the desk began and has not ended yet; message thread only.
    std::vector<juce::RangedAudioParameter*> openGestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleLink)
};
