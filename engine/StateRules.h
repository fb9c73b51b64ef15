#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "link/ConsoleLinkHost.h"

namespace trc
{
    /** True for the form juce::Uuid::toString() gives: 32 lowercase hexadecimal digits.
        A saved console id of any other form is not taken (a fresh one replaces it). */
    bool isConsoleIdForm (const juce::String& s);

    /** Before a restored parameter tree replaces the state: a parameter whose value is not a
        finite float goes back to its default, so nothing non-finite reaches the audio path. */
    void restoreNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state);

    /** The parameter tree of a state block that copyXmlToBinary wrote, or an invalid tree
        when the block fails checkedSavedStateText, does not parse or its root tag is not the
        state's type (compared without case). */
    juce::ValueTree readSavedTree (const void* data, int sizeInBytes,
                                   const juce::AudioProcessorValueTreeState& state);

    /** After the tree replaced the state's: every parameter takes the exact normalised form of
        its restored plain value, notifying the host where that differs from what it held (a
        switch a host left between its positions), so that hosts reading the parameters after a
        restore show what was saved. */
    void settleRestoredValues (juce::AudioProcessorValueTreeState& state);

    /** Inside JUCE's LV2 wrapper only: reports every non-meter parameter's current value to the
        host. That wrapper tells an LV2 host a value only when the processor announces a change,
        so without this the host's controls start from the description's defaults (or from what
        the host itself last sent) rather than from what the processor holds. Called after a
        restore and once the wrapper listens (prepareToPlay). VST3 hosts read every value after a
        restore themselves, and announcing unchanged values to them would look like edits. */
    void showValuesToLv2Host (juce::AudioProcessor& processor);

    /** Restores a tree from readSavedTree: its "consoleId" becomes the host's console id when
        it has the desk's form, a fresh id otherwise (written back into the tree, which keeps
        the property); non-finite values go back to their defaults; then the tree replaces the
        state's, the restored values are settled (settleRestoredValues) and shown to an LV2 host
        (showValuesToLv2Host). */
    void applySavedTree (juce::ValueTree tree, juce::AudioProcessorValueTreeState& state,
                         ConsoleLinkHost& host);
}
