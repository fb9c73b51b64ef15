#pragma once
#include "console/DeskProcessors.h"
#include "console/GestureHold.h"
#include <memory>
#include <vector>

class ClientConnection;

/**
    Keeps a local processor equal to one remote instance, for the detail view.

    The local TRProcessor or MBProcessor runs no audio: it is stereo, set to
    48 kHz and 512 samples without being prepared, and it has no console link
    (the desk's processors have the plain wrapper type) and never publishes a
    load or owns the power rail (both happen only in processBlock), so it reads
    the machine's rail like a panel but is no strip of the session.

    pull() copies the connection's values, track name and colour, meters and
    program into it, and for a mix bus also what the bus's own rail step would
    have left in it (sag, live strips, ownership), so that its panel shows what
    the instance's own panel shows; every change made on it from the panel goes to the instance as "set" and
    "gesture" and into the connection's value vector at once. Index i of the
    value vector is parameter i of the local processor: the desk's reference
    lists are the non-meter parameters in the processors' order, and the meter
    parameters stand after them.
*/
class Mirror : public juce::AudioProcessorListener
{
public:
    /** Builds the local processor of the kind, pulls once, then starts listening,
        so the first copy sends nothing back. The rail object name exists for tests;
        the desk uses the machine's rail, which its instances share. */
    Mirror (ClientConnection& connection, bool isMaster,
            const char* railObjectName = trc::PowerRail::defaultObjectName);

    /** Stops listening, then deletes the local processor. */
    ~Mirror() override;

    /** Copies the remote state into the local processor. A parameter the user holds
        in a gesture is left alone until the gesture ends, so the instance's older
        echo does not pull the control back under the mouse. */
    void pull();

    /** The local processor of the kind. */
    juce::AudioProcessor& getProcessor() noexcept;

    /** The local strip, or nullptr on a mix bus mirror. */
    TRProcessor* getStripProcessor() const noexcept    { return stripProcessor.get(); }

    /** The local mix bus, or nullptr on a strip mirror. */
    MBProcessor* getMasterProcessor() const noexcept   { return masterProcessor.get(); }

    ClientConnection& getConnection() const noexcept   { return connection; }
    bool isMasterMirror() const noexcept               { return isMaster; }

    /** True while the user holds a gesture on the parameter at index. */
    bool isHeld (int index) const noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

private:
    void forceStereo();
    void gesture (int index, bool begin);

    /** The id of the local parameter at index, empty when there is none; nothing is
        sent for an empty id, which the instance could not place. */
    juce::String idAt (int index) const;
    void pullStripMeters();
    void pullMasterMeters();
    void pullMasterRail();

    ClientConnection& connection;
    const bool isMaster;
    std::unique_ptr<TRProcessor> stripProcessor;
    std::unique_ptr<MBProcessor> masterProcessor;
    juce::AudioProcessor* processor = nullptr;
    juce::StringArray ids;
    GestureHold held;
    bool pulling = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mirror)
};
