#include "console/Mirror.h"
#include "console/ClientConnection.h"
#include "mixbus/RailOwner.h"
#include <cmath>

namespace
{
    void raise (std::atomic<float>& meter, float value)
    {
        meter.store (juce::jmax (meter.load(), value));
    }
}

Mirror::Mirror (ClientConnection& c, bool master, const char* railObjectName)
    : connection (c), isMaster (master)
{
    if (isMaster)
    {
        masterProcessor = std::make_unique<MBProcessor> (railObjectName);
        processor = masterProcessor.get();
    }
    else
    {
        stripProcessor = std::make_unique<TRProcessor> (railObjectName);
        processor = stripProcessor.get();
    }

    forceStereo();
    processor->setRateAndBufferSizeDetails (48000.0, 512);

    for (auto* p : processor->getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ids.add (withId != nullptr ? withId->paramID : juce::String());
    }
    held = GestureHold (ids.size());

    pull();
    processor->addListener (this);
}

Mirror::~Mirror()
{
    processor->removeListener (this);
    masterProcessor.reset();
    stripProcessor.reset();
}

juce::AudioProcessor& Mirror::getProcessor() noexcept
{
    return *processor;
}

void Mirror::forceStereo()
{
    // The instance's own channel count plays no part: a mono strip is shown in stereo.
    const auto stereo = juce::AudioChannelSet::stereo();
    if (processor->getTotalNumInputChannels() != 2)
        if (auto* bus = processor->getBus (true, 0))
            bus->setCurrentLayout (stereo);
    if (processor->getTotalNumOutputChannels() != 2)
        if (auto* bus = processor->getBus (false, 0))
            bus->setCurrentLayout (stereo);

    auto layout = processor->getBusesLayout();
    for (int i = 1; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();

    // setBusesLayout applies only a layout the processor accepts.
    if (layout != processor->getBusesLayout())
        processor->setBusesLayout (layout);
}

juce::String Mirror::idAt (int index) const
{
    return ids[index];
}

bool Mirror::isHeld (int index) const noexcept
{
    return held.isHeld (index);
}

//==============================================================================
void Mirror::pull()
{
    const juce::ScopedValueSetter<bool> guard (pulling, true);

    const auto& params = processor->getParameters();
    const auto n = juce::jmin ((size_t) params.size(), connection.values.size());
    for (size_t i = 0; i < n; ++i)
    {
        if (held.isHeld ((int) i))
            continue;

        auto* p = params.getUnchecked ((int) i);
        const auto v = connection.values[i];
        if (std::abs (p->getValue() - v) > 1.0e-6f)
        {
            p->setValue (v);
            p->sendValueChangedMessageToListeners (v);
        }
    }

    if (isMaster)
        pullMasterMeters();
    else
        pullStripMeters();
}

void Mirror::pullStripMeters()
{
    juce::AudioProcessor::TrackProperties track;
    track.name = connection.name;
    track.colour = connection.colour;
    stripProcessor->updateTrackProperties (track);

    // An instance older than the field says nothing: the local program stays as it is.
    if (connection.program >= 0 && connection.program != stripProcessor->getCurrentProgram())
        stripProcessor->adoptProgramIndex (connection.program);

    for (auto& block : stripProcessor->channels)
    {
        auto& m = block.meters;
        raise (m.inPeak, connection.inLevel);
        raise (m.outPeak, connection.outLevel);
        m.compGr.store (connection.grLevel);
        m.gateGain.store (connection.gateLevel);
    }
}

void Mirror::pullMasterMeters()
{
    auto& bus = *masterProcessor;
    raise (bus.peakHold[0], connection.pkL);
    raise (bus.peakHold[1], connection.pkR);
    bus.vuDb[0].store (connection.vuL);
    bus.vuDb[1].store (connection.vuR);
    bus.grDb.store (connection.grLevel);
    pullMasterRail();
}

void Mirror::pullMasterRail()
{
    // The local bus never processes, so it never runs the rail step that leaves the
    // instance's sag, live strip count and ownership in its processor. The instance is on
    // this machine and its rail is this one: sag and strips are read here the way its own
    // step reads them. Whether it owns the rail only it can say (the tokens are private to
    // their handles); an instance older than that field is shown as owning nothing.
    auto& bus = *masterProcessor;
    auto& rail = bus.rail;
    rail.isOwner.store (connection.railOwner > 0);
    bus.currentSag.store (trc::PowerRail::boundedSag (rail.header().railSag.load()));
    bus.railStrips.store (RailOwner::liveStrips (rail, trc::PowerRail::now()));
}

//==============================================================================
void Mirror::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (pulling)
        return;

    if (index >= 0 && (size_t) index < connection.values.size())
        connection.values[(size_t) index] = value;

    if (const auto id = idAt (index); id.isNotEmpty())
        connection.sendSet (id, value, false);
}

void Mirror::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    gesture (index, true);
}

void Mirror::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    gesture (index, false);
}

void Mirror::gesture (int index, bool begin)
{
    if (pulling)
        return;

    // As on the desk's own faders, only the outermost pair of nested gestures is the user's.
    if (begin ? held.begin (index) : held.end (index))
        if (const auto id = idAt (index); id.isNotEmpty())
            connection.sendGesture (id, begin);
}
