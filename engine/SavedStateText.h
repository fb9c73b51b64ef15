#pragma once
#include <string_view>

namespace trc
{
    /** The longest state block taken. A processor's state is about 2 KB. */
    constexpr int maxSavedStateBytes = 1 << 20;

    /** The deepest element nesting taken (a processor's state nests two levels). JUCE's
        parser recurses once per level, so this keeps it far from the end of even a small host
        thread's stack. */
    constexpr int maxSavedStateDepth = 32;

    /**
        The XML text of a state block in the form juce::AudioProcessor::copyXmlToBinary writes
        (a magic number, the text's length, the text and a zero), framed as getXmlFromBinary
        reads it: a length past the block's end takes what the block holds, and the text ends
        at its first zero.

        A saved state comes from outside (a session file, a downloaded preset, a host's undo
        history), and JUCE's parser trusts its input: invalid UTF-8 makes it read past the end
        of the text, and deep nesting overflows the stack. So the text is checked first, in one
        pass and without recursion, and empty is returned for a block that is larger than
        maxSavedStateBytes, not of that form, not strict UTF-8, or whose markup nests deeper
        than maxSavedStateDepth or strays from the plain XML a processor writes (a DOCTYPE,
        entities other than the predefined and numeric ones, a tag JUCE would read otherwise
        than this check does).
    */
    std::string_view checkedSavedStateText (const void* data, int sizeInBytes);
}
