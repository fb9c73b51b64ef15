/*
 * Hands out makeEditor uncalled; each later call builds a new TREditor for its processor.
 */
#include "strip_editor/EditorFactory.h"
#include "strip_editor/TREditor.h"

namespace
{
    juce::AudioProcessorEditor* makeEditor (TRProcessor& processor)
    {
        return new TREditor (processor);
    }
}

TRProcessor::EditorFactory stripEditorFactory() noexcept
{
    return makeEditor;
}
