#include "strip_editor/PluginEntry.h"
#include <utility>
#include "lifecycle/QuitOnSignal.h"
#include "strip_editor/EditorFactory.h"
#include "strip_editor/StandaloneTexts.h"

namespace
{
    thread_local TRProcessor* lastCreated = nullptr;
}

TRProcessor* takeLastCreatedStrip() noexcept
{
    return std::exchange (lastCreated, nullptr);
}

/** The entry point JUCE's plug-in and standalone wrappers call. Only the plug-in gives its
    strips an editor; the desk's and the tests' processors have none. The standalone program
    quits on SIGTERM and SIGINT as from its window, saving its settings. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    TRProcessor::setEditorFactory (stripEditorFactory());
    lastCreated = new TRProcessor();

    if (lastCreated->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        kqs::quitOnTerminationSignal();
        kqs::translateStandaloneWindows();
    }

    return lastCreated;
}
