#include "strip_editor/EditorFactory.h"

// The strip has no editor of its own yet: without a factory hosts are told there is none.
TRProcessor::EditorFactory stripEditorFactory() noexcept
{
    return nullptr;
}
