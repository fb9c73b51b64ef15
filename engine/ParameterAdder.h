#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

// The value texts and the parameter adder that the strip's and the mix bus's layouts share.
namespace trc
{
    /** Decibel text: "+" for values >= 0, one decimal, " dB" (e.g. "+0.0 dB", "-2.5 dB").
        Shared with the mix bus's value texts. */
    juce::String db (double x);

    /** Frequency text: "1.00 kHz" / "12.5 kHz" from 1000 Hz up, else whole hertz ("1000 Hz" for 999.7). */
    juce::String hz (double x);

    /** Whole-number text, halves going to the even neighbour. */
    juce::String nint (double x);

    /** A compressor ratio knob's text: "2.5:1", or "Limit" where the slope reaches 1. */
    juce::String ratioText (float position);

    /** A release knob's time (positions 0 ... 9.9): "30 ms" below one second, else "1.25 s".
        Where a knob has an AUTO end, the caller says "AUTO" there itself. */
    juce::String releaseText (double position);

    /** Adds host parameters to a layout as both processors' layouts do: version hint 1, no
        unit label, value texts from a function. */
    class ParameterAdder
    {
    public:
        using Text = std::function<juce::String (float, int)>;

        explicit ParameterAdder (juce::AudioProcessorValueTreeState::ParameterLayout& target) : layout (target) {}

        /** A continuous parameter over min ... max, with an optional skew of its range. */
        void addFloat (const char* id, const char* name, float min, float max, float def,
                       Text text, float skew = 1.0f) const;

        /** An on/off switch. */
        void addSwitch (const char* id, const char* name, bool def) const;

        /** A choice of items, the first by default. */
        void addChoice (const char* id, const char* name, juce::StringArray items) const;

    private:
        juce::AudioProcessorValueTreeState::ParameterLayout& layout;
    };
}
