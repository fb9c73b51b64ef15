// The panel's controls: band selection in both layouts, the threshold texts that follow the
// pull switches, choice buttons, the analyser button and the preset box.
#include "PanelFixture.h"
#include "engine/Presets.h"
#include "common/OpenMenu.h"
#include "common/TypeInto.h"

using namespace paneltest;

namespace
{
    // Works a StripPanel on a real processor through clicks, typed text and direct calls, then
    // reads back widgets, parameters and the saved preferences. Each test builds its own strip
    // first and the panel on it second, so the panel, and a listener declared after it, are
    // destroyed before the processor they refer to. JUCE's triggerClick only posts a message, so
    // the tests run the message loop for 10 ms before looking at the result of a click. Button
    // lights and the preset box follow the processor at the next tick(), which some tests call by
    // hand and others leave out to see the state before it.
    class PanelControls : public PanelTest {};

    // The order here fixes the order of the ids in the expected strings below. Every id must exist
    // in either the panel's bars or its pills, since visibleBandControls dereferences the entry it
    // looks up.
    const char* const bandControls[] { "lf", "lg", "m1f", "m1g", "m1q", "m2f", "m2g", "m2q", "hf", "hg",
                                       "l_hiq", "l_shelf", "h_hiq", "h_shelf" };

    /** The band controls on screen, as a space-separated list in table order. */
    juce::String visibleBandControls (StripPanel& panel)
    {
        juce::StringArray shown;

        for (auto* id : bandControls)
        {
            // The id is tested with count() first because operator[] on a map would insert an
            // empty entry for a missing key. isVisible() reads the component's own flag, which
            // works for a panel that is not on the desktop, where isShowing() would be false.
            const bool visible = panel.bars.count (id) != 0 ? panel.bars[id]->slider.isVisible()
                                                            : panel.pills[id]->button.isVisible();
            if (visible)
                shown.add (id);
        }

        return shown.joinIntoString (" ");
    }

    // Joins the captions of all lit buttons, so two lit at once read as "LF LMF" and none as an
    // empty string; either fails a comparison with a single name.
    juce::String litBandButtons (StripPanel& panel)
    {
        juce::StringArray lit;

        for (auto& b : panel.bandButtons)
            if (b.getToggleState())
                lit.add (b.getButtonText());

        return lit.joinIntoString (" ");
    }

    /** Counts the change gestures and value changes a parameter reports. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        // Listens from construction to destruction, so it must be declared after the processor
        // that owns the parameter.
        explicit GestureCounter (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
        ~GestureCounter() override { param.removeListener (this); }

        void parameterValueChanged (int, float v) override
        {
            // JUCE reports the normalised value, 0 to 1. Both vectors grow together, so
            // insideGesture[i] tells whether values[i] arrived between a gesture's start and its
            // end.
            values.push_back (v);
            insideGesture.push_back (open);
        }

        void parameterGestureChanged (int, bool starting) override
        {
            open = starting;
            // Only starts are counted, so a begin and end pair is one gesture. The last call also
            // leaves its state in open, which stays true if a gesture is never ended.
            gestures += starting ? 1 : 0;
        }

        juce::AudioProcessorParameter& param;
        std::vector<float> values;
        std::vector<bool> insideGesture;
        bool open = false;
        int gestures = 0;
    };
}

TEST_F (PanelControls, OpensAtItsFullSizeShowingTheLmfBand)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    EXPECT_EQ (panel.getWidth(), 1180);
    EXPECT_EQ (panel.getHeight(), 740);
    EXPECT_EQ (litBandButtons (panel), "LMF");
    EXPECT_EQ (visibleBandControls (panel), "m1f m1g m1q");
    // The graph counts bands from 0, so 1 is the LMF band lit above.
    EXPECT_EQ (panel.eqGraph.selectedBand, 1);
}

TEST_F (PanelControls, ShowBandShowsOneBandAndHidesAllInTheMeterOnlyLayout)
{
    struct Case { int band; bool meterOnly; const char* shown; };
    const Case cases[] {
        { 0, false, "lf lg l_hiq l_shelf" },
        { 1, false, "m1f m1g m1q" },
        { 2, false, "m2f m2g m2q" },
        { 3, false, "hf hg h_hiq h_shelf" },
        { 0, true, "" },
        { 3, true, "" },
    };

    const char* const names[] { "LF", "LMF", "HMF", "HF" };
    auto p = makeStrip();
    StripPanel panel (*p);

    for (const auto& c : cases)
    {
        // The flag is set before showBand, which decides visibility from it. With meterOnly and
        // band 3 no control is shown, yet the HF button is still lit.
        panel.meterOnly = c.meterOnly;
        panel.showBand (c.band);
        EXPECT_EQ (visibleBandControls (panel), c.shown) << c.band << " " << c.meterOnly;
        EXPECT_EQ (litBandButtons (panel), names[c.band]) << "lit in either layout";
    }
}

TEST_F (PanelControls, ClickingABandButtonSelectsItOnTheGraphToo)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.bandButtons[3].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ (panel.eqGraph.selectedBand, 3);
    EXPECT_EQ (litBandButtons (panel), "HF");
    EXPECT_EQ (visibleBandControls (panel), "hf hg h_hiq h_shelf");

    // A band picked on the graph shows its controls the same way.
    panel.eqGraph.onBand (0);
    // The callback is called directly, without a mouse event, so only the panel's side of the link
    // is exercised here.
    EXPECT_EQ (visibleBandControls (panel), "lf lg l_hiq l_shelf");
}

TEST_F (PanelControls, ThresholdTextsReadTheLevelTheirPullSwitchGives)
{
    struct Case { const char* thr; const char* pull; float value; bool pulled; const char* text; };
    // With the switch pulled the compressor text reads 20 dB lower (10.0 becomes -10.0, -5.5
    // becomes -25.5) and the gate text 30 dB lower (0.0 becomes -30.0).
    const Case cases[] {
        { "c_thr", "c_pull", 10.0f, false, "10.0 dBu" },
        { "c_thr", "c_pull", 10.0f, true, "-10.0 dBu" },
        { "c_thr", "c_pull", -5.5f, true, "-25.5 dBu" },
        { "g_thr", "g_pull", 0.0f, false, "0.0 dBu" },
        { "g_thr", "g_pull", 0.0f, true, "-30.0 dBu" },
    };

    auto p = makeStrip();
    StripPanel panel (*p);

    for (const auto& c : cases)
    {
        // Each case sets both the threshold and its switch, so nothing carries over from the case
        // before.
        set (*p, c.thr, c.value);
        set (*p, c.pull, c.pulled ? 1.0f : 0.0f);
        auto& slider = panel.bars[c.thr]->slider;
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), c.text) << c.thr << " " << c.pulled;
        EXPECT_FLOAT_EQ (get (*p, c.thr), c.value) << "the parameter itself is unchanged";
    }
}

TEST_F (PanelControls, ChoiceButtonsSetTheirItemInsideOneGesture)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    auto* engine = p->parameters.getParameter ("ch_engine");
    // Attached after the panel is built, so it records only what the clicks cause.
    GestureCounter counter (*engine);

    panel.engineButtons[1].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    panel.engineButtons[1].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_FLOAT_EQ (get (*p, "ch_engine"), 1.0f);
    EXPECT_EQ (counter.gestures, 2) << "clicking again sets the same value again";
    // An ASSERT, because the next line indexes both entries.
    ASSERT_EQ (counter.values.size(), 2u);
    EXPECT_TRUE (counter.insideGesture[0] && counter.insideGesture[1]);
    EXPECT_FALSE (counter.open);
    EXPECT_FALSE (panel.engineButtons[1].getToggleState()) << "the buttons do not toggle by themselves";

    panel.tick();
    EXPECT_TRUE (panel.engineButtons[1].getToggleState()) << "the tick lights the current choice";
    EXPECT_FALSE (panel.engineButtons[0].getToggleState());

    panel.qualityButtons[1].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FLOAT_EQ (get (*p, "quality"), 1.0f);
}

TEST_F (PanelControls, OnlyTheCutPillIsRedAndBarsCarryTheirCaptions)
{
    auto p = makeStrip();
    StripPanel panel (*p);

    // A pill without the "red" property counts as not red, so this holds for pills that never set
    // it.
    for (auto& [id, pill] : panel.pills)
        EXPECT_EQ ((bool) pill->button.getProperties().getWithDefault ("red", false), id == "cut") << id;

    auto& trim = panel.bars["trim"]->slider;
    EXPECT_EQ (trim.getProperties()["label"].toString(), "Line");
    EXPECT_TRUE ((bool) trim.getProperties()["bipolar"]);
    EXPECT_EQ (trim.getProperties()["accent"].toString(), kqs::cInput.toString());
    EXPECT_EQ (panel.bars["hpf"]->slider.getProperties()["accent"].toString(), "ff2fbfb2");
    // The totals pin the whole set: a bar or pill added to or dropped from the panel has to be
    // matched here.
    EXPECT_EQ (panel.bars.size(), 27u);
    EXPECT_EQ (panel.pills.size(), 22u);
}

TEST_F (PanelControls, DoubleClickValuesAreTheDefaults)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    EXPECT_TRUE (panel.bars["trim"]->slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (panel.bars["trim"]->slider.getDoubleClickReturnValue(), 0.0);
    auto* rel = p->parameters.getParameter ("c_rel");
    // The parameter keeps its default normalised, so it is converted to plain units first; the
    // tolerance allows for float rounding on the way.
    EXPECT_NEAR (panel.bars["c_rel"]->slider.getDoubleClickReturnValue(),
                 rel->convertFrom0to1 (rel->getDefaultValue()), 1.0e-6);
    EXPECT_DOUBLE_EQ (panel.faderSlider.getDoubleClickReturnValue(), 0.0);
}

TEST_F (PanelControls, TheAnalyserButtonStepsThroughItsModesAndSavesThem)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.tick();
    EXPECT_EQ (panel.analyserButton.getButtonText(), "Spettro: in + out");

    struct Step { int mode; const char* text; bool lit; };
    // The steps depend on their order: each click moves on from the mode the last one left,
    // starting at the 0 the fixture sets, so the cycle is 0, 1, 2 and back to 0.
    const Step steps[] { { 1, "Spettro: out", true }, { 2, "Spettro: spento", false }, { 0, "Spettro: in + out", true } };

    for (const auto& s : steps)
    {
        panel.analyserButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (kqs::Prefs::get().analyzer, s.mode);
        EXPECT_EQ (panel.analyserButton.getButtonText(), s.text);
        EXPECT_EQ (panel.analyserButton.getToggleState(), s.lit);
        EXPECT_EQ (panel.eqGraph.analyserMode, s.mode);

        auto xml = juce::XmlDocument::parse (kqs::Prefs::file());
        ASSERT_NE (xml, nullptr);
        // The fallback of -1 keeps a missing attribute from passing as mode 0 in the last step.
        EXPECT_EQ (xml->getIntAttribute ("analyzer", -1), s.mode) << "saved with every click";
    }
}

TEST_F (PanelControls, ThePresetBoxChangesTheProgramOnlyWhenAnotherIsChosen)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.tick();

    ASSERT_EQ (panel.presetBox.getNumItems(), (int) kPresets.size());
    // Item ids are the program number plus one, because a JUCE combo box uses id 0 for no
    // selection.
    EXPECT_EQ (panel.presetBox.getSelectedId(), p->getCurrentProgram() + 1);

    // Choosing the current one again touches nothing.
    set (*p, "lg", 0.9f);
    panel.presetBox.setSelectedId (p->getCurrentProgram() + 1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (get (*p, "lg"), 0.9f);

    // Id 3 is program 2. The program changes at once, while shownProgram is -1 until tick() brings
    // the box and the processor together again.
    panel.presetBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p->getCurrentProgram(), 2);
    EXPECT_EQ (panel.shownProgram, -1) << "the next tick shows it";
    panel.tick();
    EXPECT_EQ (panel.shownProgram, 2);
    EXPECT_EQ (panel.presetBox.getSelectedId(), 3);
}

TEST_F (PanelControls, TheNewSeedButtonDrawsASeedInOneGesture)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    auto* seed = p->parameters.getParameter ("ch_seed");
    GestureCounter counter (*seed);

    panel.seedButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (counter.gestures, 1);
    ASSERT_EQ (counter.values.size(), 1u);
    EXPECT_TRUE (counter.insideGesture[0]);
    // The drawn value varies, so only its range is checked: 0 is allowed, 1 is not.
    EXPECT_GE (counter.values[0], 0.0f);
    EXPECT_LT (counter.values[0], 1.0f);
}

TEST_F (PanelControls, TheOptionsMenuWearsThePanelsLook)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    // Compares addresses: the menu must use the panel's own look object, not merely one of the
    // same kind.
    EXPECT_EQ (menus::lookOfMenuOpenedBy (panel, panel.optionsButton), &panel.look);
}

TEST_F (PanelControls, TypedValuesLandOnWhatWasTyped)
{
    auto p = makeStrip();
    StripPanel panel (*p);

    struct Case { const char* id; const char* typed; const char* reads; };
    // Covers input with and without a unit, an explicit plus sign, a multiplier (10k is 10.0 kHz),
    // a word in lower case and a ratio.
    const Case cases[] {
        { "trim", "-2.5", "-2.5 dB" }, { "trim", "+3", "+3.0 dB" }, { "c_thr", "-5", "-5.0 dBu" },
        { "c_rat", "limit", "Limit" }, { "c_rat", "4:1", "4.0:1" }, { "g_rel", "1.5 s", "1.50 s" },
        { "hf", "10k", "10.0 kHz" }, { "lf", "120 Hz", "120 Hz" }, { "ch_drive", "150%", "150%" }, { "lg", "+3.6", "+3.6 dB" },
    };

    for (const auto& c : cases)
    {
        auto& bar = panel.bars[c.id]->slider;
        ASSERT_TRUE (typing::typeInto (bar, c.typed)) << c.id;
        // Read from the parameter rather than the slider, so the typed value must have got through
        // to it.
        EXPECT_EQ (bar.param->getCurrentValueAsText(), juce::String (c.reads)) << c.id << " " << c.typed;
    }
}
