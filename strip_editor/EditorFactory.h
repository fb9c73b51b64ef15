#pragma once
#include "engine/PluginProcessor.h"

/** The function that makes the strip's editor, which the plug-in entry installs with
    TRProcessor::setEditorFactory; nullptr while the strip has no editor of its own. */
TRProcessor::EditorFactory stripEditorFactory() noexcept;
