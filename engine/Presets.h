#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <utility>
#include <vector>

/** One factory program of the channel strip: a named list of plain parameter values
    (each in its parameter's own range), applied in order after the sound-shaping
    parameters went back to their defaults. */
struct TRPreset
{
    const char* name;                                    /**< shown by the host and the editor's menu */
    const char* description;                             /**< one line on what the preset does */
    std::vector<std::pair<const char*, float>> values;   /**< parameter id and plain value */
    const char* category;                                /**< menu heading; a category's presets are contiguous */
};

/** The 45 factory programs; a program index is a position in this list. */
extern const std::vector<TRPreset> kPresets;

namespace trc
{
    /** index clamped to 0 ... numPrograms - 1 (negative gives 0). */
    int clampProgram (int index, int numPrograms) noexcept;

    /** The name of program index clamped to the table: never empty.
        TRProcessor::getProgramName (int i) returns programName (i);
        TRProcessor::getNumPrograms() returns (int) kPresets.size(). */
    juce::String programName (int index);

    /** Resets every sound-shaping parameter of the processor to its default and then sets the
        values of program index (clamped to the table), each parameter change inside its own
        change gesture and notifying the host. Left alone: the meter parameters and "fader",
        "bypass", "cut", "link", "ch_seed", "quality", "ch_tol".

        TRProcessor::setCurrentProgram (int index) is exactly:
            currentProgram = trc::clampProgram (index, getNumPrograms());
            trc::applyProgram (*this, parameters, currentProgram);
        where parameters is the processor's value-tree state. Call on the message thread. */
    void applyProgram (juce::AudioProcessor& processor,
                       juce::AudioProcessorValueTreeState& state,
                       int index);
}
