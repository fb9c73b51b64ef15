/*
 * Builds a channel strip's controls on the processor's parameters, switches the visible EQ band
 * and formats the readings as text. Construction goes in a fixed order: preferences and look, then
 * the controls, then the size and the first band. Controls are stored in maps under their
 * parameter ids, and later code finds them there by the same ids. User actions either change a
 * parameter or reset a remembered display value to -1, so that the next tick brings the display up
 * to date.
 */
#include "strip_editor/StripPanel.h"
#include "engine/Presets.h"

namespace
{
    // Indexed by EQ band, 0 (LF) to 3 (HF), in the same order as bandNames and bandButtons.
    const auto& freqIds = EqGraph::fId;
    const auto& gainIds = EqGraph::gId;
    const auto& bandColours = EqGraph::bandColour;
}

StripPanel::StripPanel (TRProcessor& p)
    : processor (p),
      eqGraph (p.parameters),
      compGraph (p.parameters)
{
    look.refresh();

    kqs::Prefs::sync();
    // Replaces the initial -1 of both fields with the state the panel is built with.
    prefsGeneration = kqs::Prefs::get().generation;
    shownLayout = kqs::Prefs::get().layout;
    look.refresh();
    setLookAndFeel (&look);

    buildControls();

    faderSlider.setRepaintsOnMouseActivity (true);
    // setSize calls resized() at once when the size changes, so the controls have to exist by now.
    setSize (fullWidth, fullHeight);
    // showBand dereferences the map entries of the EQ controls, so it can run only after
    // buildControls.
    showBand (eqGraph.selectedBand);
}

StripPanel::~StripPanel()
{
    // The look is a member and is destroyed before the Component base, which must not still refer
    // to it by then.
    setLookAndFeel (nullptr);
    // A band heard alone with no panel left to end it would leave the strip playing one band.
    processor.listenBand.store (-1);
}

//==============================================================================
void StripPanel::bar (const juce::String& id, const juce::String& label, juce::Colour accent, bool bipolar)
{
    // The id is both the parameter's id and the key of the control in the map, as in bars["c_thr"]
    // further down.
    kqs::addBar (*this, processor.parameters, bars, id, label, accent, bipolar);
}

void StripPanel::pill (const juce::String& id, const juce::String& label, juce::Colour accent)
{
    kqs::addPill (*this, processor.parameters, pills, id, label, accent);
}

void StripPanel::choicePills (const juce::String& id, std::vector<juce::TextButton*> buttons, juce::Colour accent)
{
    kqs::addChoices (*this, processor.parameters, choiceGroups, id, std::move (buttons), accent);
}

void StripPanel::buildControls()
{
    bar ("trim", "Line", kqs::cInput, true);
    pill ("phase", juce::CharPointer_UTF8 ("\xc3\x98 Phase"), kqs::cInput);
    bar ("hpf", "High-pass", kqs::cFilter);
    bar ("lpf", "Low-pass", kqs::cFilter);
    pill ("hpf_on", "HP", kqs::cFilter);
    pill ("lpf_on", "LP", kqs::cFilter);

    pill ("g_on", "On", kqs::cGate);
    pill ("g_pull", "-30", kqs::cGate);
    pill ("g_exp", "Expand", kqs::cGate);
    pill ("g_fast", "Fast", kqs::cGate);
    pill ("g_inv", "Invert", kqs::cGate);
    pill ("g_key", "Key", kqs::cGate);
    bar ("g_thr", "Threshold", kqs::cGate);
    bar ("g_range", "Range", kqs::cGate);
    bar ("g_hyst", "Hysteresis", kqs::cGate);
    bar ("g_rel", "Release", kqs::cGate);

    addAndMakeVisible (eqGraph);
    pill ("eq_on", "EQ in", kqs::cBrand);
    pill ("eq_dyn", juce::CharPointer_UTF8 ("EQ \xe2\x86\x92 sidechain"), kqs::cComp);

    for (int b = 0; b < 4; ++b)
    {
        // All four bands get their own pair of bars; showBand leaves just one pair visible. Only
        // the gain is bipolar.
        bar (freqIds[b], "Freq", bandColours[b]);
        bar (gainIds[b], "Gain", bandColours[b], true);
    }

    bar ("m1q", "Q", bandColours[1]);
    bar ("m2q", "Q", bandColours[2]);
    pill ("l_hiq", "HiQ", kqs::cLF);
    pill ("l_shelf", "Shelf", kqs::cLF);
    pill ("h_hiq", "HiQ", kqs::cHF);
    pill ("h_shelf", "Shelf", kqs::cHF);

    const char* const bandNames[] { "LF", "LMF", "HMF", "HF" };

    for (int b = 0; b < 4; ++b)
    {
        auto& button = bandButtons[(size_t) b];
        button.setButtonText (bandNames[b]);
        button.getProperties().set ("accent", bandColours[b].toString());
        button.onClick = [this, b]
        {
            // Sets the graph's selection directly, then updates the controls; eqGraph.onBand below
            // covers the opposite way, from the graph to the buttons.
            eqGraph.selectedBand = b;
            eqGraph.repaint();
            showBand (b);
        };
        addAndMakeVisible (button);
    }

    eqGraph.onBand = [this] (int b) { showBand (b); };

    analyserButton.getProperties().set ("accent", kqs::cBrand.toString());
    analyserButton.setTooltip ("Spettro nell'EQ: ingresso (linea) e uscita (pieno), solo uscita, oppure spento");
    analyserButton.onClick = [this]
    {
        auto& prefs = kqs::Prefs::get();
        // Steps 0, 1, 2 and back to 0. The tick that follows the save shows the new mode without
        // waiting for the host's next refresh.
        prefs.analyzer = (prefs.analyzer + 1) % 3;
        kqs::Prefs::save();
        tick();
    };
    addAndMakeVisible (analyserButton);

    addAndMakeVisible (compGraph);
    bar ("c_thr", "Threshold", kqs::cComp);
    bar ("c_rat", "Ratio", kqs::cComp);
    bar ("c_rel", "Release", kqs::cComp);
    bar ("c_gain", "Make-up", kqs::cComp);
    pill ("c_on", "On", kqs::cComp);
    pill ("c_pull", "-20", kqs::cComp);
    pill ("c_fast", "Fast", kqs::cComp);
    pill ("link", "Link", kqs::cComp);

    // The thresholds read as the level they act at: a pull switch lowers them by its amount.
    auto& state = processor.parameters;
    // Needs the sliders that the bar() calls for "c_thr" and "g_thr" have created above.
    bars["c_thr"]->slider.textFromValueFunction = kqs::pullShiftedText (state, "c_pull", 20.0);
    bars["g_thr"]->slider.textFromValueFunction = kqs::pullShiftedText (state, "g_pull", 30.0);

    choicePills ("ch_engine", { &engineButtons[0], &engineButtons[1], &engineButtons[2] }, kqs::cChar);
    bar ("ch_drive", "Drive", kqs::cChar);
    bar ("ch_push", "Push (compensato)", kqs::cChar);
    bar ("ch_bloom", "Thermal Bloom", kqs::cChar);
    bar ("ch_depth", "Depth 3D", kqs::cChar);
    bar ("ch_pers", "Personality", kqs::cChar);
    bar ("ch_hard", "Hardness", kqs::cChar);
    pill ("ch_tol", "Tolleranze", kqs::cChar);

    seedButton.getProperties().set ("accent", kqs::cChar.toString());
    seedButton.setTooltip ("Nuovo seme: questo canale prende altri scarti dei componenti e un'altra profondita' 3D");
    seedButton.onClick = [this] { newSeed(); };
    addAndMakeVisible (seedButton);

    pill ("cut", "Cut", kqs::cDanger);
    pill ("bypass", "Bypass", kqs::cBrand);
    choicePills ("quality", { &qualityButtons[0], &qualityButtons[1] }, kqs::cBrand);

    faderSlider.setSliderStyle (juce::Slider::LinearVertical);
    faderSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (faderSlider);
    faderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, "fader", faderSlider);
    // Must follow the attachment, whose constructor sets the parameter's default as the
    // double-click value; here it becomes 0 dB.
    faderSlider.setDoubleClickReturnValue (true, 0.0);

    optionsButton.getProperties().set ("accent", kqs::cBrand.toString());
    optionsButton.setTooltip ("Tema chiaro / scuro, colori, layout completo o meter");
    optionsButton.onClick = [this]
    {
        // The menu's callback may arrive after the panel has been deleted; the SafePointer is null
        // then and nothing happens.
        juce::Component::SafePointer<StripPanel> safe (this);
        kqs::showPrefsMenu (&optionsButton, [safe]
        {
            if (safe != nullptr)
            {
                safe->prefsGeneration = -1;
                safe->tick();
            }
        });
    };
    addAndMakeVisible (optionsButton);

    fillPresetBox();
    presetBox.setTextWhenNothingSelected ("Preset");
    presetBox.onChange = [this]
    {
        // Item ids are the program number plus 1, because a ComboBox uses id 0 for "nothing
        // selected": program 0 is item 1. The comparison with the current program avoids loading
        // it a second time over the user's changes.
        const int id = presetBox.getSelectedId();

        if (id > 0 && id - 1 != processor.getCurrentProgram())
            processor.setCurrentProgram (id - 1);

        shownProgram = -1;
    };
    addAndMakeVisible (presetBox);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
}

void StripPanel::fillPresetBox()
{
    const int n = processor.getNumPrograms();
    juce::String category;

    // An empty preset table ends the loop before the first lookup, whatever number of programs the
    // processor reports.
    for (int i = 0; i < n && ! kPresets.empty(); ++i)
    {
        const auto& preset = kPresets[(size_t) trc::clampProgram (i, (int) kPresets.size())];
        const juce::String c (juce::CharPointer_UTF8 (preset.category));

        // A heading is added when the category differs from the previous preset's, so presets of
        // one category must be adjacent in the table or the heading appears again.
        if (i == 0 || c != category)
        {
            presetBox.addSectionHeading (c);
            category = c;
        }

        presetBox.addItem (juce::String (juce::CharPointer_UTF8 (preset.name)), i + 1);
    }
}

void StripPanel::newSeed()
{
    auto* seed = processor.parameters.getParameter ("ch_seed");

    if (seed == nullptr)
        return;

    // nextFloat gives 0 up to but not including 1, which fits the parameter's normalised range.
    // The gesture around the change lets the host record it as a single edit.
    const float v = juce::Random::getSystemRandom().nextFloat();
    seed->beginChangeGesture();
    seed->setValue (v);
    seed->sendValueChangedMessageToListeners (v);
    seed->endChangeGesture();
}

// The meter-only layout hides the controls of every band, yet the band button is still lit, so the
// selection is kept. Call it again after meterOnly changes, as visibility is worked out only here.
void StripPanel::showBand (int band)
{
    const bool hidden = meterOnly;

    for (int k = 0; k < 4; ++k)
    {
        const bool shown = k == band && ! hidden;
        bars[freqIds[k]]->slider.setVisible (shown);
        bars[gainIds[k]]->slider.setVisible (shown);
        bandButtons[(size_t) k].setToggleState (k == band, juce::dontSendNotification);
    }

    // Only the two middle bands have a Q bar; the outer two have HiQ and Shelf switches instead.
    // Band 1, for example, shows its Freq and Gain plus "m1q".
    bars["m1q"]->slider.setVisible (band == 1 && ! hidden);
    bars["m2q"]->slider.setVisible (band == 2 && ! hidden);

    for (auto* id : { "l_hiq", "l_shelf" })
        pills[id]->button.setVisible (band == 0 && ! hidden);

    for (auto* id : { "h_hiq", "h_shelf" })
        pills[id]->button.setVisible (band == 3 && ! hidden);

    repaint();
}

//==============================================================================
namespace stripui
{
juce::String faderText (double db)
{
    if (db <= -89.9)
        return "-inf";

    // Catches values that would round to zero but carry a sign: 0.04 would otherwise read "+0.0".
    // Beyond that, 3.14 gives "+3.1" and -6 gives "-6.0", its minus coming from the number itself.
    if (std::abs (db) < 0.05)
        return "0.0";

    return (db > 0.0 ? "+" : "") + juce::String (db, 1);
}

juce::String bandGainText (double db)
{
    if (std::abs (db) < 0.05)
        return "flat";

    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String peakText (float db)
{
    // Readings above meterTopDb are shown as meterTopDb. The panel's initial peak of -100 reads
    // "-inf", while exactly -99 still reads "-99.0".
    return db < -99.0f ? juce::String ("-inf") : juce::String (juce::jmin (db, kqs::meterTopDb), 1);
}

juce::String reductionText (float grDb)
{
    // Expects the reduction as a positive number: 3.2 gives "-3.2 dB", while 0.05 or a negative
    // value gives "0 dB".
    return grDb >= 0.1f ? "-" + juce::String (grDb, 1) + " dB" : juce::String ("0 dB");
}

juce::String railText (bool live, float sagDb, float driveDb)
{
    if (! live)
        return "sag e drive globale spenti";

    // The sag also comes in positive and gets its minus here; a drive of 0 counts as positive. Sag
    // 1.5 with drive 0 reads "sag -1.5 dB   drive +0.0 dB".
    return "sag -" + juce::String (sagDb, 1) + " dB   drive " + (driveDb >= 0.0f ? "+" : "")
           + juce::String (driveDb, 1) + " dB";
}

juce::String seedText (float seed)
{
    // A seed of 0.25 gives 2499.75, shown as "Seme #2500"; seeds closer together than about 0.0001
    // can show the same number.
    return "Seme #" + juce::String (juce::roundToInt (seed * 9999.0f));
}

bool outOfRange (double gainDb, float upper, float lower)
{
    // The slack keeps a gain set right at a limit from counting as outside: with an upper limit of
    // 6, a gain of 6.04 is still within range and 6.1 is not.
    return gainDb > (double) upper + 0.05 || gainDb < (double) lower - 0.05;
}
}
