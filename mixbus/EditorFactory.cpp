/*
 * Hands the host a new MBEditor built on this processor.
 */
#include "mixbus/MBEditor.h"
#include "mixbus/MixBusProcessor.h"

bool MBProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* MBProcessor::createEditor()
{
    return new MBEditor (*this);
}
