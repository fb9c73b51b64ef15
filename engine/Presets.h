#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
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

        TRProcessor::setCurrentProgram (int index) sets currentProgram to
        trc::clampProgram (index, getNumPrograms()) and has its ProgramLoader apply it.
        Call on the message thread. */
    void applyProgram (juce::AudioProcessor& processor,
                       juce::AudioProcessorValueTreeState& state,
                       int index);

    /**
        Applies a processor's program changes (applyProgram) on the message thread.

        A host may set its program control from a thread of its own right before it restores
        the plug-in's state (Ardour does so when it reopens a session). Applied there and then,
        the program's values would reach the host through the plug-in wrapper's queue after the
        restore and overwrite what was restored. So a change asked for off the message thread is
        applied on it, settleMs after it was asked for, and a state restore that comes before
        then drops the change: the restored state already holds the program's index and the
        values the user saved. Which of the two happens follows from the order and spacing of
        the host's calls alone, not from when the message thread gets to run: the VST3 wrapper
        marks a restore before any lock of ours is taken, so a change the message thread had
        begun would reach the host in part.
    */
    class ProgramLoader : private juce::Timer
    {
    public:
        ProgramLoader (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
        ~ProgramLoader() override;

        /** How long after it was asked for a change from off the message thread is applied. */
        static constexpr int settleMs = 20;

        /** Applies program index now on the message thread, otherwise settleMs later on it. */
        void load (int index);

        /** Runs restore with no program change pending or under way, and drops a pending one. */
        void restoring (const std::function<void()>& restore);

    private:
        void timerCallback() override;

        juce::AudioProcessor& processor;
        juce::AudioProcessorValueTreeState& state;
        juce::CriticalSection lock;
        int pending = -1; // under lock
    };
}
