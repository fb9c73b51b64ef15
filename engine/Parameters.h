#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/ParameterAdder.h"

namespace trc
{
    /** The number of parameters in the strip's layout (the meter parameters come after them). */
    constexpr int kStripParameterCount = 53;

    /** Builds the channel strip's 53 host parameters, in the fixed order that the saved state,
        the console link and the desk's reference list rely on.

        TRProcessor's static createLayout() simply returns this:
            juce::AudioProcessorValueTreeState::ParameterLayout TRProcessor::createLayout()
            {
                return trc::createStripLayout();
            }
        and the value-tree state is built from it under the type "PARAMS". */
    juce::AudioProcessorValueTreeState::ParameterLayout createStripLayout();
}
