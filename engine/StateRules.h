#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

namespace trc
{
    /** True for the form juce::Uuid::toString() gives: 32 lowercase hexadecimal digits.
        A saved console id of any other form is not taken (a fresh one replaces it). */
    bool isConsoleIdForm (const juce::String& s);

    /** Before a restored parameter tree replaces the state: a parameter whose value is not a
        finite float goes back to its default, so nothing non-finite reaches the audio path. */
    void restoreNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state);
}
