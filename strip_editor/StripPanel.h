#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>
#include "engine/PluginProcessor.h"
#include "look/Look.h"
#include "look/ParamControls.h"
#include "strip_editor/EqGraph.h"
#include "strip_editor/SpectrumAnalyzer.h"

/**
    The whole user interface of one channel strip, bound to one TRProcessor.

    Every control is attached to the processor's parameter tree, so host automation,
    presets, the console link and the panel always agree. The panel holds no timer:
    its host (the editor window, or the desk's detail view) calls tick() every 33 ms.
    It is laid out at one of two fixed sizes, 1180 x 740 (full) or 300 x 560 (meters
    only), and its host scales it as a whole.

    The controls and the display state are public so that the editor window can show
    and hide them for the meter-only layout and tests can look at them; only tick()
    writes the display state.
*/
class StripPanel : public juce::Component
{
public:
    using Bar = kqs::ParamBar;
    using Pill = kqs::ParamPill;

    /** Builds every control on the processor, which must outlive the panel. */
    explicit StripPanel (TRProcessor& processor);

    /** Stops any band listening: no control to end it is left once the panel is gone. */
    ~StripPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The periodic refresh (meters, analyser, displays, theme and preset); message thread. */
    void tick();

    /** Shows the controls of EQ band 0 (LF) ... 3 (HF) and lights its button. */
    void showBand (int band);

    /** Where the panel shows each reading that its tick watches besides the parameters, in
        the layout in force (empty where the layout does not show it). */
    struct ReadingAreas
    {
        juce::Rectangle<int> inPeak, outPeak, reduction, gate, rail, link, track;
    };
    ReadingAreas readingAreas() const;

    /** Where the brand texts of the header end in the layout in force, in the panel's
        pixels: an editor that lays its logo over the panel keeps it right of them. */
    float headerTextEnd() const;

    /** Nominal sizes of the two layouts. */
    static constexpr int fullWidth = 1180, fullHeight = 740, meterWidth = 300, meterHeight = 560;

    //==============================================================================
    /** Called when the preferences changed, so the editor re-checks its layout. */
    std::function<void()> onLayout;

    TRProcessor& processor;
    TRLook look;

    kqs::BarMap bars;
    kqs::PillMap pills;

    std::array<juce::TextButton, 3> engineButtons { juce::TextButton ("Off (V3)"), juce::TextButton ("Channel9 Tarn"),
                                                    juce::TextButton ("Tarnrland") };
    juce::TextButton seedButton { "Nuovo seme" };
    std::array<juce::TextButton, 2> qualityButtons { juce::TextButton ("2x"), juce::TextButton ("4x") };
    juce::TextButton optionsButton { "Opzioni" };
    juce::TextButton analyserButton;
    std::array<juce::TextButton, 4> bandButtons;

    /** Choice parameters shown as buttons, their buttons in item order. */
    std::vector<kqs::ChoiceGroup> choiceGroups;

    EqGraph eqGraph;
    trc::SpectrumAnalyzer analyser;
    CompGraph compGraph;
    juce::Slider faderSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> faderAttachment;
    juce::ComboBox presetBox;
    LevelMeter inputMeter, outputMeter;

    //==============================================================================
    // Display state: written by tick(), read by paint().
    float compGrDb = 0.0f;          /**< compressor reduction, dB, positive */
    float gateGainDb = 0.0f;        /**< gate gain, dB; -100 while the gate is out */
    float inPeakDb = -100.0f;       /**< input meter's peak at the last full repaint */
    float outPeakDb = -100.0f;      /**< output meter's peak at the last full repaint */
    float railSagDb = 0.0f;
    float railDriveDb = 0.0f;
    bool linked = false;            /**< the console link is connected */
    bool fromConsole = false;       /**< shown by the desk's detail view (set by that host) */
    bool meterOnly = false;         /**< the meter-only layout is in force (set by the editor) */
    bool railLive = false;          /**< a mix bus owns the shared rail */
    int shownProgram = -1;          /**< -1 makes the next tick show the current program */
    int prefsGeneration = -1;       /**< -1 makes the next tick refresh the theme */
    int shownLayout = -1;           /**< layout preference last handed to onLayout */
    int shownAnalyser = -1;
    std::vector<float> paramSnapshot;
    juce::String shownTrackName;
    juce::uint32 shownTrackColour = 0;

private:
    void bar (const juce::String& id, const juce::String& label, juce::Colour accent, bool bipolar = false);
    void pill (const juce::String& id, const juce::String& label, juce::Colour accent);
    void choicePills (const juce::String& id, std::vector<juce::TextButton*> buttons, juce::Colour accent);

    void buildControls();
    void fillPresetBox();
    void newSeed();
    void placeFull();
    void placeMeterOnly();
    void paintFull (juce::Graphics&, const juce::String& faderText);
    void paintMeterOnly (juce::Graphics&, const juce::String& faderText);

    // tick()'s steps, in the order it takes them.
    void followPreferences();
    void takeMeters (float& inPeak, float& outPeak, float& compGr, float& gateGain);
    void showAnalyserMode (int mode);
    void feedAnalyser (int mode);
    void dimUnusedCharacterControls();
    void repaintWhatMoved (float compReduction, float gateReading);
    void showProgram (int program);

    std::vector<float> snapshotScratch;  // refilled every tick; swapped with paramSnapshot on a change

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripPanel)
};

namespace stripui
{
/** The fader's reading without its unit: "-inf" at -89.9 dB and below, "0.0" near zero, a sign before gains. */
juce::String faderText (double db);

/** A band gain's text: "flat" within 0.05 dB of 0, else signed with one decimal and " dB". */
juce::String bandGainText (double db);

/** A peak reading: "-inf" below -99 dB, else the value with one decimal. */
juce::String peakText (float db);

/** The compressor's reduction: "-" and one decimal from 0.1 dB on, else "0 dB". */
juce::String reductionText (float grDb);

/** The shared rail's sag and global drive while a mix bus owns it. */
juce::String railText (bool live, float sagDb, float driveDb);

/** "Seme #" and the seed (0 ... 1) as a number 0 ... 9999. */
juce::String seedText (float seed);

/** True when a band's gain lies beyond its recommended range (0.05 dB of slack). */
bool outOfRange (double gainDb, float upper, float lower);
}
