/*
 * Provides the plugin base that owns the parameters, the console link, the track details and the
 * choice between 2x and 4x oversampling. Preparing builds an oversampler for each factor;
 * followQuality() later switches between them and leaves reporting the latency to an asynchronous
 * update. The console id is swapped atomically, while the track name and colour are guarded by
 * trackLock. The link holds a reference to this object, so teardown removes it before the members
 * go.
 */
#include "engine/LinkedProcessor.h"
#include "link/ConsoleLink.h"
#include <cmath>

LinkedProcessor::LinkedProcessor (const BusesProperties& buses, const char* railObjectName,
                                  juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor (buses),
      rail (railObjectName),
      parameters (*this, nullptr, "PARAMS", std::move (layout)),
      consoleId (std::make_shared<const juce::String> (juce::Uuid().toString())),
      quality (parameters.getRawParameterValue ("quality"))
{
}

LinkedProcessor::~LinkedProcessor()
{
    beginTeardown();
    // A latency update triggered by followQuality() may still be waiting, and must not be
    // delivered to a destroyed object.
    cancelPendingUpdate();
}

void LinkedProcessor::beginTeardown()
{
    lockForTeardown();
    consoleLink.reset();
}

void LinkedProcessor::openLink()
{
    // An instance created outside a plugin wrapper has an undefined type and gets no link, so
    // users of consoleLink must expect null.
    if (wrapperType != wrapperType_Undefined)
        consoleLink = std::make_unique<ConsoleLink> (*this);
}

//==============================================================================
void LinkedProcessor::releaseResources() {}
double LinkedProcessor::getTailLengthSeconds() const { return 0.0; }
bool LinkedProcessor::acceptsMidi() const { return false; }
bool LinkedProcessor::producesMidi() const { return false; }
bool LinkedProcessor::isMidiEffect() const { return false; }
void LinkedProcessor::changeProgramName (int, const juce::String&) {}

void LinkedProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const juce::ScopedLock lock (trackLock);
    trackName = properties.name;
    trackColour = properties.colour.getARGB();
}

juce::AudioProcessorParameter* LinkedProcessor::getBypassParameter() const
{
    // LV2 hosts are given no dedicated bypass parameter; the parameter itself still exists in the
    // state tree.
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return parameters.getParameter ("bypass");
}

juce::AudioProcessor& LinkedProcessor::linkProcessor() { return *this; }
juce::AudioProcessorValueTreeState& LinkedProcessor::linkState() { return parameters; }

juce::String LinkedProcessor::getConsoleId() const
{
    // The local shared pointer keeps this string alive even if setConsoleId() replaces it during
    // the copy.
    const auto id = std::atomic_load (&consoleId);
    return id != nullptr ? *id : juce::String();
}

void LinkedProcessor::setConsoleId (const juce::String& newId)
{
    std::atomic_store (&consoleId, std::shared_ptr<const juce::String> (std::make_shared<const juce::String> (newId)));
}

juce::String LinkedProcessor::getTrackName() const
{
    // Name and colour are locked separately, so reading both can combine values from two different
    // updates.
    const juce::ScopedLock lock (trackLock);
    return trackName;
}

juce::Colour LinkedProcessor::getTrackColour() const
{
    const juce::ScopedLock lock (trackLock);
    return juce::Colour (trackColour);
}

bool LinkedProcessor::isLinkConnected() const noexcept
{
    auto* link = consoleLink.get();
    return link != nullptr && link->connected.load();
}

void LinkedProcessor::writeState (juce::ValueTree state, juce::MemoryBlock& destData) const
{
    // A ValueTree passed by value still refers to the caller's data, so the id is written into
    // that tree as well; pass a copy to keep the original unchanged. The null argument keeps the
    // change out of undo.
    state.setProperty ("consoleId", getConsoleId(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

//==============================================================================
double LinkedProcessor::usableRate (double requested, double previous) noexcept
{
    // Rejects NaN, infinities, zero and negative rates. A request of 0 after 44100 keeps 44100;
    // with neither usable the result is 48000.
    const auto usable = [] (double rate) { return std::isfinite (rate) && rate > 0.0; };
    return usable (requested) ? requested : (usable (previous) ? previous : 48000.0);
}

int LinkedProcessor::qualityFactor() const noexcept
{
    // A missing parameter counts as the lower quality, 2x.
    return quality != nullptr && quality->load (std::memory_order_relaxed) > 0.5f ? 4 : 2;
}

void LinkedProcessor::followQuality() noexcept
{
    const int factor = qualityFactor();

    // Also returns while the oversampler is not built yet, so the stored factor never moves here
    // to one without an oversampler; prepareOversampling() reads the setting afresh.
    if (factor == oversamplingFactor.load (std::memory_order_relaxed) || latencyOversampler (factor) == nullptr)
        return;

    oversamplingFactor.store (factor);
    useOversampling (factor);

    // The host hears of the new latency from the message thread.
    triggerAsyncUpdate();
}

void LinkedProcessor::prepareOversampling (int numChannels)
{
    const auto make = [numChannels] (int order)
    {
        // The order is a power of two: 1 gives 2x and 2 gives 4x. The last argument declines
        // whole-sample latency, which is why publishLatency() rounds.
        return std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) numChannels, (size_t) order,
            juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    };

    // Both are built up front, so followQuality() has no oversampler to allocate when the setting
    // changes.
    latencyOs2 = make (1);
    latencyOs4 = make (2);

    const int factor = qualityFactor();
    oversamplingFactor.store (factor);
    useOversampling (factor);
    publishLatency();
}

juce::dsp::Oversampling<float>* LinkedProcessor::latencyOversampler (int factor) const noexcept
{
    // Null until prepareOversampling() has run; any factor other than 4 selects the 2x one.
    return factor == 4 ? latencyOs4.get() : latencyOs2.get();
}

void LinkedProcessor::publishLatency()
{
    // The audio thread switches oversamplers; the factor it publishes atomically tells which
    // one is active (the oversamplers themselves are only rebuilt by prepareToPlay, on the
    // message thread).
    if (auto* os = latencyOversampler (oversamplingFactor.load()))
        setLatencySamples (juce::roundToInt (os->getLatencyInSamples()));
}

void LinkedProcessor::handleAsyncUpdate()
{
    publishLatency();
}
