#pragma once
#include <cstddef>

namespace trc
{
    /** True when the bytes are well-formed UTF-8 with no zero byte: no overlong forms (which
        could hide a zero or a different name), no surrogates, nothing above U+10FFFF, no
        sequence cut short by the end. JUCE's text classes trust what they are given and read
        a sequence's continuation bytes wherever they lie, past a terminator and past the end of
        the buffer, so text from outside (a peer's frame, a saved state) passes this first. */
    bool isStrictUtf8 (const void* data, size_t length) noexcept;
}
