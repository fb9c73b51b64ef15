#include "mixbus/MixBusProcessor.h"

/** The entry point JUCE's plug-in wrappers call. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MBProcessor();
}
