#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

/** Records what a parameter tells its listeners, in order: "begin", "value 0.50", "end". */
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { events.add ("value " + juce::String (v, 2)); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
    juce::StringArray events;
};
