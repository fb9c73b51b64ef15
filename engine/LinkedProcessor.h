#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <memory>
#include "dsp/PowerRail.h"
#include "engine/TeardownLock.h"
#include "link/ConsoleLinkHost.h"

class ConsoleLink;

/**
    What the channel strip's and the mix bus's processors share around their audio: the power
    rail handle, the parameter tree, the host's track properties, the console id, the console
    link and the "quality" switch between 2x and 4x oversampling with its deferred latency.

    The audio thread adopts a new factor (followQuality) and the host hears of the latency it
    brings from the message thread (handleAsyncUpdate), the one place where that crosses.

    A host may destroy the processor off the message thread (JUCE's LV2 wrapper does): the
    message thread is held between callbacks for the whole destruction (TeardownLock, the
    first base, so it lets go last).
*/
class LinkedProcessor : private TeardownLock,
                        public juce::AudioProcessor,
                        public ConsoleLinkHost,
                        public juce::AsyncUpdater
{
public:
    /** Builds the rail handle, then the parameter tree (type "PARAMS") from the layout, and
        draws a fresh console id. */
    LinkedProcessor (const BusesProperties& buses, const char* railObjectName,
                     juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~LinkedProcessor() override;

    //==============================================================================
    // Both are audio effects: no MIDI, no tail, nothing to release, fixed program names.
    void releaseResources() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void changeProgramName (int index, const juce::String& newName) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    /** The processor's own "bypass", so that a host's bypass is that switch (a VST3 host would
        otherwise get a second one from the wrapper). None inside the LV2 wrapper: JUCE's LV2
        wrapper writes the bypass parameter from the "enabled" port on every block, which would
        hold the switch off in every host that leaves that port alone; there the host's
        "enabled" port bypasses through the wrapper and the switch stays the processor's own. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessor& linkProcessor() override;
    juce::AudioProcessorValueTreeState& linkState() override;
    juce::String getConsoleId() const override;
    void setConsoleId (const juce::String& newId) override;
    juce::String getTrackName() const override;
    juce::Colour getTrackColour() const override;

    /** Sets the latency of the active oversampler; posted by the audio thread when
        "quality" switched the oversampling factor. */
    void handleAsyncUpdate() override;

    //==============================================================================
    /** True while the console link is connected; false without a console link. */
    bool isLinkConnected() const noexcept;

    /** The console link, or nullptr for a bare instance. */
    ConsoleLink* getConsoleLink() const noexcept { return consoleLink.get(); }

    /** The oversampling factor the audio path currently runs at (2 or 4). */
    int getOversamplingFactor() const noexcept { return oversamplingFactor.load (std::memory_order_relaxed); }

    //==============================================================================
    /** The shared power rail; constructed first, released last. */
    trc::PowerRail rail;

    /** The parameter tree (type "PARAMS"). */
    juce::AudioProcessorValueTreeState parameters;

protected:
    /** Makes the prepared oversamplers of factor the active ones. Called on the audio thread
        by followQuality after the new factor is published, and by prepareOversampling. */
    virtual void useOversampling (int factor) noexcept = 0;

    /** prepareToPlay, once the derived processor prepared its own oversamplers: makes the
        framework oversamplers that report the latency for numChannels, adopts the factor
        "quality" asks for (useOversampling) and sets the host latency to that of the
        factor. */
    void prepareOversampling (int numChannels);

    /** The rate prepareToPlay runs at: the host's when it is a positive finite number; else
        the last one it ran at, or 48000 Hz when there was none. A rate of 0, a negative one or
        one that is not a number has no filter, time constant or oversampled rate that is
        finite, and a host that gives one plays nothing that such a rate could describe. */
    static double usableRate (double requested, double previous) noexcept;

    /** The factor the "quality" parameter asks for: 4 for "4x", else 2. */
    int qualityFactor() const noexcept;

    /** Audio thread, before each chunk: when "quality" asks for another factor than the one
        running and the oversamplers exist, publishes it, switches (useOversampling) and has
        the host's latency set from the message thread. */
    void followQuality() noexcept;

    /** Writes a copy of the parameter tree as the host's state block, with the console id
        added last ("consoleId"); trc::readSavedTree and trc::applySavedTree read it back. */
    void writeState (juce::ValueTree state, juce::MemoryBlock& destData) const;

    /** Last in a derived constructor: connects to the desk, but only inside a plug-in or
        standalone wrapper (the processors an application builds for itself do not). */
    void openLink();

    /** First in a derived destructor: holds the message thread off until the processor is
        gone, then destroys the console link while everything it reads still exists. */
    void beginTeardown();

    /** The factor the audio path runs at; written by prepareToPlay and followQuality. */
    std::atomic<int> oversamplingFactor { 2 };

private:
    /** The framework oversampler whose latency the host hears at a factor (2 or 4), or
        nullptr before prepareOversampling made them. */
    juce::dsp::Oversampling<float>* latencyOversampler (int factor) const noexcept;

    /** Sets the host latency to that of the oversampler running now. */
    void publishLatency();

    // Only asked for their latency, which their filter design fixes: they never process, so
    // they get no buffers. The audio runs through the derived processors' paired
    // oversamplers, which compute the same filters with both channels side by side.
    std::unique_ptr<juce::dsp::Oversampling<float>> latencyOs2, latencyOs4;

    juce::CriticalSection trackLock;
    juce::String trackName;
    juce::uint32 trackColour = 0;

    // Replaced as a whole with std::atomic_store, read with std::atomic_load: a reader
    // always holds a complete string, however the desk and the host interleave.
    std::shared_ptr<const juce::String> consoleId;

    std::atomic<float>* quality = nullptr;

public:
    /** The console link, or none: made by openLink, destroyed first by the derived
        destructor (beginTeardown, while everything the link reads still exists). Public so
        that a test can attach a link to a desk on another port. */
    std::unique_ptr<ConsoleLink> consoleLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkedProcessor)
};
