/*
 * Builds sliders and buttons, tags them with the properties the look paints from, and ties them to
 * a parameter tree. Bars and pills follow their parameter through an attachment. Choice buttons
 * have none: a click goes through chooseItem to the parameter, and lightChoices has to run
 * afterwards to show the result. The controls, their click handlers and the text functions keep
 * references into the tree, so the tree must outlive them.
 */
#include "look/ParamControls.h"
#include "dsp/MeterParams.h"

const char* const kqs::barTooltip = "Doppio clic: valore di partenza. Clic destro: scrivi il valore";

void kqs::addBar (juce::Component& parent, juce::AudioProcessorValueTreeState& state, BarMap& bars,
                  const juce::String& id, const juce::String& label, juce::Colour accent, bool bipolar)
{
    auto bar = std::make_unique<ParamBar>();
    auto& s = bar->slider;
    s.setSliderStyle (juce::Slider::LinearHorizontal);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A click must not jump a mix setting: dragging moves the value from where it was.
    s.setSliderSnapsToMousePosition (false);

    // The accent travels as a string because accentOf parses it back when the bar is painted.
    s.getProperties().set ("accent", accent.toString());
    s.getProperties().set ("label", label);
    s.getProperties().set ("bipolar", bipolar);

    s.param = state.getParameter (id);
    s.setTooltip (barTooltip);
    s.setRepaintsOnMouseActivity (true);
    parent.addAndMakeVisible (s);

    bar->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, s);

    if (auto* p = s.param)
        s.setDoubleClickReturnValue (true, p->convertFrom0to1 (p->getDefaultValue()));

    // Assigning over an existing entry destroys the earlier bar, so a reference kept to its slider
    // is dead from here on.
    bars[id] = std::move (bar);
}

void kqs::addPill (juce::Component& parent, juce::AudioProcessorValueTreeState& state, PillMap& pills,
                   const juce::String& id, const juce::String& label, juce::Colour accent)
{
    auto pill = std::make_unique<ParamPill>();
    auto& b = pill->button;
    b.setButtonText (label);
    // The attachment passes on the toggle state it finds after a click, so without this a click
    // would change nothing.
    b.setClickingTogglesState (true);
    b.getProperties().set ("accent", accent.toString());
    b.getProperties().set ("red", id == "cut");
    parent.addAndMakeVisible (b);

    pill->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, id, b);
    pills[id] = std::move (pill);
}

void kqs::addChoices (juce::Component& parent, juce::AudioProcessorValueTreeState& state,
                      std::vector<ChoiceGroup>& groups, const juce::String& id,
                      std::vector<juce::TextButton*> buttons, juce::Colour accent)
{
    // The group keeps plain pointers: the caller owns the buttons and must keep them alive as long
    // as the group is used. Any onClick set earlier is replaced.
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto* b = buttons[i];
        b->getProperties().set ("accent", accent.toString());
        b->onClick = [&state, id, i] { chooseItem (state, id, (int) i); };
        parent.addAndMakeVisible (b);
    }

    groups.push_back ({ id, std::move (buttons) });
}

void kqs::chooseItem (juce::AudioProcessorValueTreeState& state, const juce::String& id, int item)
{
    auto* p = state.getParameter (id);

    if (p == nullptr)
        return;

    // The host sees one gesture per click, so an automation pass records one step.
    p->beginChangeGesture();
    // Parameters take values from 0 to 1: with three choices, item 1 becomes 0.5. setValue alone
    // only stores the value; the message after it is what reaches the listeners.
    const float v = p->convertTo0to1 ((float) item);
    p->setValue (v);
    p->sendValueChangedMessageToListeners (v);
    p->endChangeGesture();
}

void kqs::lightChoices (juce::AudioProcessorValueTreeState& state, const std::vector<ChoiceGroup>& groups)
{
    for (const auto& group : groups)
    {
        auto* p = state.getParameter (group.id);

        if (p == nullptr)
            continue;

        // The way back from 0..1 to an index, rounded because float arithmetic may land just
        // beside the whole number. With three choices, 0.5 gives 1.
        const int current = juce::roundToInt (p->convertFrom0to1 (p->getValue()));

        // Exactly one button matches, or none if the index lies past the last. Notifying here
        // would count as a click and write the parameter again.
        for (size_t j = 0; j < group.buttons.size(); ++j)
            group.buttons[j]->setToggleState ((int) j == current, juce::dontSendNotification);
    }
}

std::function<juce::String (double)> kqs::pullShiftedText (juce::AudioProcessorValueTreeState& state,
                                                           const juce::String& pullId, double shiftDb)
{
    const auto* pull = state.getRawParameterValue (pullId);

    return [pull, shiftDb] (double v)
    {
        // With a shiftDb of 10, a value of 4 reads "-6.0 dBu" while the switch is on and "4.0 dBu"
        // while it is off. If the tree has no such switch, the value is never shifted.
        const double shown = pull != nullptr && pull->load() > 0.5f ? v - shiftDb : v;
        return juce::String (shown, 1) + " dBu";
    };
}

void kqs::snapshotParameters (juce::AudioProcessor& processor, std::vector<float>& values)
{
    values.clear();

    // Meters are left out because their movement alone would make two snapshots differ.
    for (auto* p : processor.getParameters())
        if (! trc::MeterParams::isMeter (*p))
            values.push_back (p->getValue());
}

float kqs::rawValue (juce::AudioProcessorValueTreeState& state, const char* id)
{
    if (auto* v = state.getRawParameterValue (id))
        return v->load();

    // A caller cannot tell this from a parameter that stands at 0.
    return 0.0f;
}
