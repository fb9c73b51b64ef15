#include "engine/PluginProcessor.h"

// The strip has no editor of its own yet; hosts ask hasEditor() first.
juce::AudioProcessorEditor* TRProcessor::createEditor()
{
    return nullptr;
}
