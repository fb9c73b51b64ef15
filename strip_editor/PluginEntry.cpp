#include "strip_editor/PluginEntry.h"
#include <utility>
#include "strip_editor/EditorFactory.h"

namespace
{
    thread_local TRProcessor* lastCreated = nullptr;
}

TRProcessor* takeLastCreatedStrip() noexcept
{
    return std::exchange (lastCreated, nullptr);
}

/** The entry point JUCE's plug-in and standalone wrappers call. Only the plug-in gives its
    strips an editor; the desk's and the tests' processors have none. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    TRProcessor::setEditorFactory (stripEditorFactory());
    lastCreated = new TRProcessor();
    return lastCreated;
}
