/*
 * Builds the mix bus controls, binds them to the processor's parameters and lays them out in fixed
 * units. The constructor fills the bar and pill maps by parameter id, and resized() finds the
 * controls again by the same ids, so an id has to match in both places. Choice buttons, fader,
 * meters and graph are plain members and are placed directly.
 */
#include "mixbus/MBPanel.h"
#include "mixbus/MixBusProcessor.h"

MBPanel::MBPanel (MBProcessor& p)
    : processor (p),
      compGraph (p.parameters)
{
    // Synced first, so that the generation noted and the palette copied by refresh() belong to the
    // same preferences.
    kqs::Prefs::sync();
    prefsGeneration = kqs::Prefs::get().generation;
    look.refresh();
    setLookAndFeel (&look);

    addAndMakeVisible (compGraph);

    // Has to come before the text function is replaced below, which dereferences this entry of
    // bars.
    bar ("c_thr", "Threshold", kqs::cComp, false);
    bar ("c_rat", "Ratio", kqs::cComp, false);
    bar ("c_rel", "Release", kqs::cComp, false);
    bar ("c_gain", "Make-up", kqs::cComp, false);
    pill ("c_on", "On", kqs::cComp);
    pill ("c_pull", "-20", kqs::cComp);
    pill ("c_fast", "Fast", kqs::cComp);
    // The "-20" switch moves the threshold the compressor works at, not the knob: the bar
    // shows where it works.
    bars["c_thr"]->slider.textFromValueFunction = kqs::pullShiftedText (processor.parameters, "c_pull", 20.0);

    bar ("chans", "Channels", kqs::cFilter, false);
    pill ("noise", "Noise", kqs::cFilter);
    choicePills ("ch_engine", { &engineButtons[0], &engineButtons[1], &engineButtons[2] }, kqs::cChar);
    bar ("ch_drive", "Drive", kqs::cChar, false);
    bar ("ch_push", "Push (compensato)", kqs::cChar, false);
    bar ("ch_bloom", "Thermal Bloom", kqs::cChar, false);
    bar ("g_drive", "Drive globale (tutti i canali)", kqs::cChar, true);
    bar ("sag", "Rail Sag", kqs::cChar, false);
    pill ("cut", "Cut", kqs::cDanger);
    pill ("bypass", "Bypass", kqs::cBrand);
    choicePills ("quality", { &qualityButtons[0], &qualityButtons[1] }, kqs::cBrand);

    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (fader);
    faderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.parameters, "fader", fader);
    // Set after the attachment is made, because a slider attachment installs its own double-click
    // value.
    fader.setDoubleClickReturnValue (true, 0.0);
    fader.setRepaintsOnMouseActivity (true);

    optionsButton.getProperties().set ("accent", kqs::cBrand.toString());
    optionsButton.setTooltip ("Tema chiaro / scuro, colori");
    optionsButton.onClick = [this]
    {
        kqs::showPrefsMenu (&optionsButton, [this]
        {
            // Forgets the noted generation and ticks at once, rather than waiting for the host's
            // next tick.
            prefsGeneration = -1;
            tick();
        });
    };
    addAndMakeVisible (optionsButton);

    addAndMakeVisible (meterL);
    addAndMakeVisible (meterR);

    // Needs the ch_drive bar made above, and stays valid only while that bar exists.
    driveDim = &bars["ch_drive"]->slider;
    engineRaw = processor.parameters.getRawParameterValue ("ch_engine");
    paramSnapshot.reserve ((size_t) processor.getParameters().size());
    freshSnapshot.reserve ((size_t) processor.getParameters().size());

    // Comes last because it runs resized() at once, which can place only the bars and pills
    // already in the maps.
    setSize (900, 650);
}

MBPanel::~MBPanel()
{
    // The look dies with the panel: no child may draw with it after this.
    setLookAndFeel (nullptr);
}

void MBPanel::bar (const juce::String& id, const juce::String& label, juce::Colour colour, bool bipolar)
{
    kqs::addBar (*this, processor.parameters, bars, id, label, colour, bipolar);
}

void MBPanel::pill (const juce::String& id, const juce::String& label, juce::Colour colour)
{
    kqs::addPill (*this, processor.parameters, pills, id, label, colour);
}

// The buttons stay members of the panel; only pointers to them are handed on.
void MBPanel::choicePills (const juce::String& id, std::vector<juce::TextButton*> buttons, juce::Colour colour)
{
    kqs::addChoices (*this, processor.parameters, choiceGroups, id, std::move (buttons), colour);
}

// Ignores the current size: whoever shows the panel scales it as a whole.
void MBPanel::resized()
{
    // Looks among the bars first, then the pills; an id found in neither is skipped without a
    // sign, so a mistyped one leaves its control without bounds.
    const auto place = [this] (const char* id, int x, int y, int w, int h)
    {
        if (auto it = bars.find (id); it != bars.end())
            it->second->slider.setBounds (x, y, w, h);
        else if (auto pt = pills.find (id); pt != pills.end())
            pt->second->button.setBounds (x, y, w, h);
    };

    meterL.setBounds (74, 104, 16, 290);
    meterR.setBounds (110, 104, 16, 290);
    optionsButton.setBounds (548, 17, 82, 24);
    place ("c_on", 520, 72, 44, 24);
    place ("c_pull", 568, 72, 44, 24);
    // Ends at 616 + 50 = 666, the right edge that the bars below share (420 + 246).
    place ("c_fast", 616, 72, 50, 24);
    compGraph.setBounds (272, 104, 130, 130);
    place ("c_thr", 420, 104, 246, 34);
    place ("c_rat", 420, 144, 246, 34);
    place ("c_rel", 420, 184, 246, 34);
    place ("c_gain", 420, 224, 246, 34);
    place ("noise", 600, 344, 66, 24);
    place ("chans", 274, 380, 392, 34);
    engineButtons[0].setBounds (250, 528, 60, 24);
    engineButtons[1].setBounds (314, 528, 118, 24);
    engineButtons[2].setBounds (436, 528, 96, 24);
    place ("ch_drive", 26, 562, 200, 34);
    place ("ch_push", 240, 562, 200, 34);
    place ("ch_bloom", 454, 562, 212, 34);
    place ("g_drive", 26, 600, 200, 34);
    place ("sag", 240, 600, 200, 34);
    fader.setBounds (706, 100, 170, 300);
    qualityButtons[0].setBounds (776, 528, 50, 24);
    qualityButtons[1].setBounds (830, 528, 50, 24);
    // Widths are written as right edge minus left: both buttons come to 86, with a gap of 6
    // between them.
    place ("cut", 704, 600, 790 - 704, 24);
    place ("bypass", 796, 600, 882 - 796, 24);
}
