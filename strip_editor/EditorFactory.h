#pragma once
#include "engine/PluginProcessor.h"

/** The function that makes the strip's editor, which the plug-in entry installs with
    TRProcessor::setEditorFactory. */
TRProcessor::EditorFactory stripEditorFactory() noexcept;
