#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** A bar slider that knows the parameter it edits: a popup-menu click (right
    button, or ctrl and click) opens a box in which the user types the value,
    with or without its unit. */
class ValueSlider : public juce::Slider
{
public:
    ValueSlider() = default;
    ~ValueSlider() override;

    /** Opens the typed-entry box on a popup-menu click when param is set;
        otherwise behaves as a plain slider. */
    void mouseDown (const juce::MouseEvent&) override;

    /** The parameter the slider's attachment is bound to (not owned); null for none. */
    juce::RangedAudioParameter* param = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSlider)
};

/** Opens the modal typed-entry box for p over owner, inside the editor owner lies
    in, with its field taking the keys. On "OK" the typed text is matched against the
    parameter's own value texts by bisection: a number sets itself where the
    parameter's values are what its texts show, else the middle of the positions
    whose text reads it; a word ("auto", "limit", "inf") selects the end that shows
    it; the unchanged text keeps the value. The parameter is set inside a change
    gesture. When owner has been deleted by then, the box does nothing. */
void typeValue (juce::Component* owner, juce::RangedAudioParameter* p);

/** Reads the number in a typed or displayed value text: units scale it (k, kHz
    to Hz, s to ms), "auto" and "limit" read as 1e9, "inf" as -1e9, a ratio
    4:1 as 4, and whatever is not a digit, sign or point is dropped. */
double parseNumber (juce::String text);
