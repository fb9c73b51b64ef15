/*
 * Plays the plug-in's side of a ConsoleLink and keeps what the link does for a test to compare.
 * Calls through ConsoleLinkHost go straight into public counters and vectors. Parameter changes
 * take a longer way: the link changes the state, the processor notifies its listeners, and this
 * object, being one of them, writes the change into events. The audio path reads the link's solo
 * flag directly. A test calls makeLink first, and the link must be gone before the rest of the
 * host is destroyed.
 */
#pragma once
#include "link/ConsoleLinkHost.h"
#include "common/BareProcessor.h"
#include "link/ConsoleLink.h"
#include <atomic>
#include <vector>

/**
    A small processor that hosts a console link in the tests: three mirrored
    parameters, one meter parameter, a recorder for everything the link asks of its
    host, and a processBlock that passes audio through unless the desk's solo cuts
    it.
*/
class FakeHost : public BareProcessor,
                 public ConsoleLinkHost,
                 private juce::AudioProcessorListener
{
public:
    explicit FakeHost (bool stereo = true)
        : BareProcessor (BusesProperties()
                                    .withInput ("Input", stereo ? juce::AudioChannelSet::stereo()
                                                                : juce::AudioChannelSet::mono(), true)
                                    .withOutput ("Output", stereo ? juce::AudioChannelSet::stereo()
                                                                  : juce::AudioChannelSet::mono(), true)),
          state (*this, nullptr, "PARAMS", makeLayout())
    {
        // The host listens to itself, so events records changes and gestures in the order the
        // processor announces them.
        addListener (this);
    }

    ~FakeHost() override
    {
        // Members are destroyed in reverse order of declaration, so without this the lock and the
        // track fields would go before the link that may still ask for them. Listening stops only
        // afterwards, so that a gesture the link ends while closing is still recorded.
        link.reset();
        removeListener (this);
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The default of 0 lies in the middle of the range, so the normalised value is (0 + 20) /
        // 40 = 0.5, which the first "params" is expected to carry.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                 juce::NormalisableRange<float> (-20.0f, 20.0f), 0.0f));
        // Three choices sit at 0, 0.5 and 1 when normalised, so a "set" of 1.0 selects "c".
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                  juce::StringArray { "a", "b", "c" }, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "on", 1 }, "On", false));
        // The tests expect the link to leave this one out of "params" and to ignore a "set" or
        // gesture for it. Its default is the bottom of the range, normalised 0.
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "m_in", 1 }, "METER In", juce::NormalisableRange<float> (-60.0f, 6.0f), -60.0f,
            juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::inputMeter)));
        return layout;
    }

    /** Creates the link to a test desk's port. */
    ConsoleLink& makeLink (int port)
    {
        // On a second call the new link is built before the old one is destroyed. The returned
        // reference lasts until the link is replaced or reset.
        link = std::make_unique<ConsoleLink> (*this, port);
        return *link;
    }

    // ConsoleLinkHost
    juce::AudioProcessor& linkProcessor() override { return *this; }
    juce::AudioProcessorValueTreeState& linkState() override { return state; }
    const char* linkKind() const override { return "strip"; }
    juce::String getConsoleId() const override { const juce::ScopedLock sl (lock); return consoleId; }
    void setConsoleId (const juce::String& id) override { const juce::ScopedLock sl (lock); consoleId = id; }
    juce::String getTrackName() const override { const juce::ScopedLock sl (lock); return trackName; }
    juce::Colour getTrackColour() const override { const juce::ScopedLock sl (lock); return trackColour; }

    void readLinkMeters (juce::ValueTree& meters) override
    {
        // The running count makes each reading differ from the last, and tests use it to count
        // ticks.
        meters.setProperty ("in", (double) ++meterReads, nullptr);
        meters.setProperty ("out", 0.5, nullptr);
        meters.setProperty ("gr", 0.0, nullptr);
        meters.setProperty ("gate", 0.0, nullptr);
    }

    // Stored as received, so the list shows the link's own clamping: a "count" of 100000 is
    // expected here as 256.
    void linkChannelCount (int n) override { counts.push_back (n); }
    void linkGlobal (float drive, float sag) override { globals.push_back ({ drive, sag }); }
    void linkRegenSeed() override { ++regens; }

    void setTrack (const juce::String& name, juce::Colour colour)
    {
        // One lock around both writes keeps a getter from running between them.
        const juce::ScopedLock sl (lock);
        trackName = name;
        trackColour = colour;
    }

    // Normalised from 0 to 1, not in plain units: 0.25 for "gain" means -10.
    float value (const char* id) { return state.getParameter (id)->getValue(); }

    // AudioProcessor
    using BareProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // A host may process audio before makeLink or after the link is reset, hence the null
        // check.
        if (link != nullptr && link->soloCut.load())
            buffer.clear();

        ++blocks;
    }

    /** What the host saw of parameter changes and gestures, e.g. "begin gain". */
    std::vector<juce::String> events;

    juce::AudioProcessorValueTreeState state;
    std::unique_ptr<ConsoleLink> link;
    std::vector<int> counts;
    std::vector<std::pair<float, float>> globals;
    int regens = 0;
    int meterReads = 0;
    std::atomic<int> blocks { 0 };

private:
    juce::String idOf (int index) const
    {
        // An index out of range yields a null pointer from the array, and the cast passes it on,
        // so the result is an empty ID.
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[index]))
            return p->paramID;

        return {};
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        // The vector has no lock, so changes from other threads are left out: when a test sets
        // "on" from its own thread, no "set on" appears.
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            events.push_back ("set " + idOf (index));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ("begin " + idOf (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ("end " + idOf (index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}

    // Guards the three fields below, not the public recorders.
    juce::CriticalSection lock;
    // Has the form of juce::Uuid's text, 32 lowercase hex digits, and is fixed so that a test can
    // expect it in the first "hello".
    juce::String consoleId { "0123456789abcdef0123456789abcdef" };
    juce::String trackName;
    juce::Colour trackColour;
};
