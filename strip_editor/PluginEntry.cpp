#include "engine/PluginProcessor.h"
#include "strip_editor/EditorFactory.h"

/** The entry point JUCE's plug-in and standalone wrappers call. Only the plug-in gives its
    strips an editor; the desk's and the tests' processors have none. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    TRProcessor::setEditorFactory (stripEditorFactory());
    return new TRProcessor();
}
