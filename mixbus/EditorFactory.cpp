#include "mixbus/MixBusProcessor.h"

// The mix bus has no editor of its own yet; hosts ask hasEditor() first.
bool MBProcessor::hasEditor() const
{
    return false;
}

juce::AudioProcessorEditor* MBProcessor::createEditor()
{
    return nullptr;
}
