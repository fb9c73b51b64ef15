#include "engine/PluginProcessor.h"

/** The entry point JUCE's plug-in and standalone wrappers call. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TRProcessor();
}
