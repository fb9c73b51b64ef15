/*
 * Checks a saved state block before JUCE's parser sees it: the header and size first, then the
 * UTF-8, then the markup. checkedSavedStateText finds the text inside the block and hands it to a
 * NestingCheck, which walks it once with a position and a depth counter. The skip helpers and
 * readTag move the position past one construct at a time, and a failure in any of them refuses the
 * whole text. The result is a view into the caller's block, so it lasts only as long as that block
 * does.
 */
#include "engine/SavedStateText.h"
#include "dsp/StrictUtf8.h"
#include <juce_core/juce_core.h>
#include <cstring>

namespace trc
{
namespace
{
    // Follows the markup the way juce::XmlDocument reads it, counting how deep its elements
    // nest. Wherever the text departs from the plain XML a processor writes, JUCE's parser
    // might read it otherwise than this does (an entity reference can skip past a quote, an
    // error in a tag makes the rest of the tag its parent's text), so the text is refused.
    class NestingCheck
    {
    public:
        NestingCheck (std::string_view t, int max) : text (t), maxDepth (max) {}

        // True once the root element closes within the limit. Text that ends inside an element
        // fails, because depth is then still above 0.
        bool run()
        {
            while (pos < text.size())
            {
                const auto c = text[pos];

                if (c == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else if (c != '<')
                {
                    ++pos;
                }
                else if (startsWith ("<!--"))      { if (! skipPast (4, "-->")) return false; }
                else if (startsWith ("<![CDATA[")) { if (! skipPast (9, "]]>")) return false; }
                else if (startsWith ("<?"))        { if (! skipPast (2, "?>")) return false; }
                else if (startsWith ("<!"))        { return false; } // a DOCTYPE may define entities that expand into elements
                else if (startsWith ("</"))
                {
                    // A closing tag with nothing open would take depth below 0, so it is refused.
                    if (depth == 0 || ! skipPast (2, ">"))
                        return false;

                    if (--depth == 0)
                        return true; // JUCE reads nothing after the root element
                }
                else
                {
                    // The depth goes up before the tag is read, so with a limit of 32 the 33rd
                    // nested level is refused even when it closes itself.
                    if (++depth > maxDepth || ! readTag())
                        return false;

                    // Reached with depth 0 only when the root closes itself: readTag has then
                    // taken the count from 1 back to 0.
                    if (depth == 0)
                        return true;
                }
            }

            return depth == 0;
        }

    private:
        std::string_view text;
        const int maxDepth;
        // Must not pass text.size(): compare in startsWith would throw, and the unsigned
        // subtraction in startsWithIgnoringCase would wrap.
        size_t pos = 0;
        int depth = 0;

        bool startsWith (std::string_view s) const noexcept { return text.compare (pos, s.size(), s) == 0; }
        bool startsWithIgnoringCase (std::string_view lowercase) const noexcept
        {
            if (text.size() - pos < lowercase.size())
                return false;

            for (size_t i = 0; i < lowercase.size(); ++i)
                if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (juce::uint8) text[pos + i]) != (juce::juce_wchar) lowercase[i])
                    return false;

            return true;
        }

        // False at the end of the text, so callers may ask without checking the position first.
        bool at (char c) const noexcept { return pos < text.size() && text[pos] == c; }

        static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '_' || c == '-' || c == ':' || c == '.';
        }

        void skipSpace() noexcept
        {
            while (pos < text.size() && isSpace (text[pos]))
                ++pos;
        }

        bool skipName() noexcept
        {
            const auto start = pos;

            while (pos < text.size() && isNameChar (text[pos]))
                ++pos;

            return pos > start;
        }

        // The search starts skip characters on, so the dashes that open a comment cannot also
        // serve as the ones that close it: the search for its end begins at offset 4.
        bool skipPast (size_t skip, std::string_view end) noexcept
        {
            const auto found = text.find (end, pos + skip);

            if (found == std::string_view::npos)
                return false;

            pos = found + end.size();
            return true;
        }

        // The predefined entities (in any case, as JUCE takes them) and numeric ones within
        // the lengths JUCE reads.
        bool skipEntity() noexcept
        {
            for (const std::string_view name : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            {
                if (startsWithIgnoringCase (name))
                {
                    pos += name.size();
                    return true;
                }
            }

            if (! startsWith ("&#"))
                return false;

            // In &#x41; the x selects hex, 2 digits are counted and the semicolon is consumed; &#;
            // fails with 0 digits.
            pos += 2;
            const bool hex = at ('x') || at ('X');
            pos += hex ? 1 : 0;
            const size_t start = pos;

            while (pos < text.size() && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[pos]) >= 0
                                             : (text[pos] >= '0' && text[pos] <= '9')))
                ++pos;

            const auto digits = pos - start;

            if (digits == 0 || digits > (hex ? 8u : 12u) || ! at (';'))
                return false;

            ++pos;
            return true;
        }

        // From the '<' that opens an element to the end of its tag: its name, then attributes
        // of the form name="value" (or 'value'), then '>' (the element stays open) or '/>'.
        bool readTag()
        {
            ++pos;
            skipSpace();

            if (! skipName())
                return false;

            for (;;)
            {
                skipSpace();

                if (startsWith ("/>"))
                {
                    pos += 2;
                    // The caller has already counted this element, and no closing tag will follow
                    // to take it off again.
                    --depth;
                    return true;
                }

                if (at ('>'))
                {
                    ++pos;
                    return true;
                }

                if (! skipName())
                    return false;

                skipSpace();

                if (! at ('='))
                    return false;

                ++pos;
                skipSpace();

                if (! at ('"') && ! at ('\''))
                    return false;

                const auto quote = text[pos++];

                // Angle brackets and the other kind of quote are part of the value here and leave
                // the depth alone. At the end of the text at() stays false, so the size check
                // inside is what ends an unclosed value.
                while (! at (quote))
                {
                    if (pos >= text.size())
                        return false;

                    if (text[pos] != '&')
                        ++pos;
                    else if (! skipEntity())
                        return false;
                }

                ++pos;
            }
        }
    };
}

std::string_view checkedSavedStateText (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // what copyXmlToBinary writes first
    constexpr int headerBytes = 8;

    // The size is tested before the bytes are read, so the 8 header bytes exist: 4 for the magic
    // number, 4 for the text's length.
    if (data == nullptr || sizeInBytes <= headerBytes || sizeInBytes > maxSavedStateBytes
         || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    // A stored length above the int range turns negative and is refused here along with zero.
    if (length <= 0)
        return {};

    const auto* start = static_cast<const char*> (data) + headerBytes;
    // In a block of 108 bytes that claims 500, 100 bytes are searched for the zero; a claim of 40
    // stops at 40.
    const auto available = (size_t) juce::jmin (sizeInBytes - headerBytes, length);
    const auto* zero = static_cast<const char*> (std::memchr (start, 0, available));
    const std::string_view text { start, zero != nullptr ? (size_t) (zero - start) : available };

    if (text.empty() || ! isStrictUtf8 (text.data(), text.size()) || ! NestingCheck (text, maxSavedStateDepth).run())
        return {};

    return text;
}
}
