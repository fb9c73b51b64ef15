#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>
#include "look/Look.h"

class MBProcessor;

/**
    The whole user interface of the mix bus at its nominal 900 x 650: compressor, summing,
    character and output controls bound to the processor's parameters, the bus meters, and
    the states of the console link and of the power rail.

    It holds no timer: its host calls tick() every 33 ms on the message thread (the plug-in
    window, or the console's detail view, which also sets fromConsole) and scales it as a whole.
*/
class MBPanel : public juce::Component
{
public:
    /** Builds every control on processor, which must outlive the panel. Message thread. */
    explicit MBPanel (MBProcessor& processor);
    ~MBPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The periodic refresh: takes the meters and states out of the processor and repaints
        only what moved past its dead band: the whole panel for a moved parameter, else only
        where the readings that changed are shown. */
    void tick();

    /** Where the panel shows each reading its tick watches besides the parameters. The
        layout is fixed, so these do not depend on the panel's size. */
    struct ReadingAreas
    {
        juce::Rectangle<int> link, vu, peak, reduction, summing, rail, fader;
    };
    static const ReadingAreas& readingAreas();

    /** A slider control; its attachment goes before the slider. */
    using Bar = kqs::ParamBar;
    /** A toggle control; its attachment goes before the button. */
    using Pill = kqs::ParamPill;

    /** Makes the bar of the parameter id. */
    void bar (const juce::String& id, const juce::String& label, juce::Colour colour, bool bipolar);
    /** Makes the toggle of the switch id. */
    void pill (const juce::String& id, const juce::String& label, juce::Colour colour);
    /** Turns buttons into the choices of the choice parameter id. */
    void choicePills (const juce::String& id, std::vector<juce::TextButton*> buttons, juce::Colour colour);

    MBProcessor& processor;
    TRLook look;
    kqs::BarMap bars;
    kqs::PillMap pills;
    juce::TextButton engineButtons[3] { juce::TextButton ("Off"), juce::TextButton ("Channel9 Tarn"),
                                        juce::TextButton ("Tarnrland") };
    juce::TextButton qualityButtons[2] { juce::TextButton ("2x"), juce::TextButton ("4x") };
    juce::TextButton optionsButton { "Opzioni" };
    std::vector<kqs::ChoiceGroup> choiceGroups;
    CompGraph compGraph;
    juce::Slider fader;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> faderAttachment;
    LevelMeter meterL, meterR;

    // Display state: written by tick, read by paint.
    float grDb = 0.0f;
    float peakLDb = -100.0f, peakRDb = -100.0f;
    float vuLDb = -60.0f, vuRDb = -60.0f;
    float railSagDb = 0.0f;
    int channels = -1;
    int railStrips = -1;
    int prefsGeneration = -1;
    bool linked = false;
    /** Set by the console's detail view right after construction. */
    bool fromConsole = false;
    bool railOwner = false;
    bool otherMaster = false;
    std::vector<float> paramSnapshot;

private:
    // The snapshot tick takes before comparing; swapped with paramSnapshot, so a tick
    // allocates nothing once both have grown to the parameter count.
    std::vector<float> freshSnapshot;
    // Looked up once, so that tick does no map or tree lookups by text.
    juce::Slider* driveDim = nullptr;
    const std::atomic<float>* engineRaw = nullptr;
    // The fader position its readout was last repainted for. The readout stands outside the
    // slider, and a host's automation reaches the slider after the parameter, so a tick can
    // see the parameter move before the readout has anything new to show.
    double shownFader = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBPanel)
};
