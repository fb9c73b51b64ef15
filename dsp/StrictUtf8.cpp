/*
 * Decodes one sequence at a time and returns false at the first violation; empty input passes.
 */
#include "dsp/StrictUtf8.h"

#include <cstdint>

namespace trc
{
bool isStrictUtf8 (const void* data, size_t length) noexcept
{
    const auto* s = static_cast<const std::uint8_t*> (data);
    size_t i = 0;

    while (i < length)
    {
        const auto c = s[i];

        if (c == 0)
            return false;

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra;
        std::uint32_t cp;

        if      ((c & 0xe0) == 0xc0) { extra = 1; cp = c & 0x1fu; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; cp = c & 0x0fu; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; cp = c & 0x07u; }
        else return false;

        // Checked before any continuation byte is read, so s[i + k] stays inside the buffer.
        if (length - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

            cp = (cp << 6) | (s[i + k] & 0x3fu);
        }

        // Indexed by extra: the smallest code point that needs that many continuation bytes. C0 80
        // decodes to 0, below 0x80, and is refused.
        static constexpr std::uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };

        if (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}
}
