#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "look/ValueSlider.h"

/** The controls both panels build from: bars, pills and choice rows bound to a
    processor's parameter tree, and the parameter snapshot their refresh compares.
    Message thread only. */
namespace kqs
{

/** One bar slider bound to a parameter. The attachment is declared last, so it
    is destroyed before the slider it listens to. */
struct ParamBar
{
    ValueSlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

/** One toggle button bound to a parameter; the attachment goes before the button. */
struct ParamPill
{
    juce::TextButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

/** A choice parameter shown as buttons: button index = choice index. */
struct ChoiceGroup
{
    juce::String id;
    std::vector<juce::TextButton*> buttons;
};

using BarMap = std::map<juce::String, std::unique_ptr<ParamBar>>;
using PillMap = std::map<juce::String, std::unique_ptr<ParamPill>>;

/** The tooltip of every bar. */
extern const char* const barTooltip;

/** Makes a horizontal bar for the parameter id (drag moves it relatively, double click
    returns to the parameter's default, right click types a value), adds it to parent
    as a visible child and stores it in bars under id, replacing any bar stored there.
    An id the tree lacks gives a bar that controls nothing. */
void addBar (juce::Component& parent, juce::AudioProcessorValueTreeState& state, BarMap& bars,
             const juce::String& id, const juce::String& label, juce::Colour accent, bool bipolar);

/** Makes a toggle button for the switch id, marked "red" when id is "cut", adds it to
    parent and stores it in pills under id. */
void addPill (juce::Component& parent, juce::AudioProcessorValueTreeState& state, PillMap& pills,
              const juce::String& id, const juce::String& label, juce::Colour accent);

/** Turns buttons into the choices of the choice parameter id: a click on button i
    chooses item i. The buttons do not toggle themselves; lightChoices lights them.
    Adds them to parent and appends the group to groups. */
void addChoices (juce::Component& parent, juce::AudioProcessorValueTreeState& state,
                 std::vector<ChoiceGroup>& groups, const juce::String& id,
                 std::vector<juce::TextButton*> buttons, juce::Colour accent);

/** Sets the parameter id to item i inside one change gesture, telling the host. */
void chooseItem (juce::AudioProcessorValueTreeState& state, const juce::String& id, int item);

/** Lights, without notification, the button of each group's current item. */
void lightChoices (juce::AudioProcessorValueTreeState& state, const std::vector<ChoiceGroup>& groups);

/** A threshold's value text: the value less shiftDb while the switch pullId is on,
    with one decimal and " dBu". The text reads the switch each time it is drawn. */
std::function<juce::String (double)> pullShiftedText (juce::AudioProcessorValueTreeState& state,
                                                      const juce::String& pullId, double shiftDb);

/** Fills values with the normalised value of every parameter of the processor that is
    not a meter, in the processor's order. Reuses the vector's storage. */
void snapshotParameters (juce::AudioProcessor& processor, std::vector<float>& values);

/** The parameter id's current value in its own units, read from the audio thread's
    atomic; 0 when the state has no such parameter. */
float rawValue (juce::AudioProcessorValueTreeState& state, const char* id);

} // namespace kqs
