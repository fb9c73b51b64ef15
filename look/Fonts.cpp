#include "look/Fonts.h"

namespace kqs
{
namespace
{
    // Helvetica first; then faces drawn to its metrics, then one with Arial's
    // (which are Helvetica's widths too).
    const char* const families[] { "Helvetica Neue", "Helvetica", "Nimbus Sans", "Nimbus Sans L",
                                   "TeX Gyre Heros", "Liberation Sans" };
    const char* const symbolFamily = "DejaVu Sans";

    // The layouts were drawn with Helvetica Neue, whose JUCE font height (ascent
    // plus descent) is 1.165 em, its ascent 0.952 em and every digit 0.556 em wide.
    // Other faces normalise their height differently, so their letters are scaled
    // until a digit is as wide as Helvetica Neue's at the same height; the widths
    // of the Helvetica-metric faces then match it, and so do the text baselines.
    constexpr float neueHeightEm = 1.165f;
    constexpr float neueAscent = 0.952f / neueHeightEm;
    constexpr float neueDigit = 0.556f / neueHeightEm;

    juce::String findFamily (const juce::StringArray& installed)
    {
        for (auto* name : families)
            if (installed.contains (name))
                return name;

        return juce::Font::getDefaultSansSerifFontName();
    }

    juce::Typeface::Ptr systemTypeface (const juce::String& family, const juce::String& style)
    {
        return juce::Font (family, style, 10.0f).getTypefacePtr();
    }

    struct GlyphShape
    {
        bool found = false;
        float advance = 0;
        juce::Path path;
    };

    GlyphShape shapeOf (juce::Typeface& t, juce::juce_wchar c)
    {
        GlyphShape s;
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        t.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

        // Glyph 0 is what a face reports when neither it nor JUCE's fallback has the character.
        if (glyphs.isEmpty() || offsets.size() < 2 || glyphs.getFirst() == 0)
            return s;

        t.getOutlineForGlyph (glyphs.getFirst(), s.path);
        s.found = true;
        s.advance = offsets[1];
        return s;
    }

    /** A face's letters with another face's glyphs standing in for those it lacks.
        JUCE's FreeType faces on Linux draw a missing character as the face's
        ".notdef" glyph rather than asking a fallback, so the lack is found by
        comparing a character's glyph with that of a code point no font maps. */
    class MergedTypeface : public juce::CustomTypeface
    {
    public:
        MergedTypeface (juce::Typeface::Ptr mainFace, juce::Typeface::Ptr symbolFace)
            : primary (std::move (mainFace)), symbols (std::move (symbolFace))
        {
            float faceAscent = primary->getAscent();

            if (primary->getName() != "Helvetica Neue")
            {
                const auto digit = primary->getStringWidth ("0000000000") / 10.0f;

                if (digit > 0.0f)
                {
                    scale = neueDigit / digit;
                    faceAscent = neueAscent;
                }
            }

            setCharacteristics (primary->getName(), primary->getStyle(), faceAscent, L' ');
            primaryNotdef = shapeOf (*primary, unmapped);

            if (symbols != nullptr)
                symbolsNotdef = shapeOf (*symbols, unmapped);
        }

    protected:
        bool loadGlyphIfPossible (juce::juce_wchar c) override
        {
            auto s = shapeOf (*primary, c);
            const bool fromPrimary = ! lacks (s, primaryNotdef, c);

            if (! fromPrimary && symbols != nullptr)
            {
                auto alt = shapeOf (*symbols, c);

                if (! lacks (alt, symbolsNotdef, c))
                    s = std::move (alt);
            }

            if (! s.found)
                return false;

            // The symbol face (DejaVu Sans) already has Helvetica Neue's proportions.
            const float k = fromPrimary ? scale : 1.0f;
            s.path.applyTransform (juce::AffineTransform::scale (k));
            addGlyph (c, s.path, s.advance * k);

            // Keep the main face's kerning for the letters the UI writes.
            if (fromPrimary && c >= 0x20 && c < 0x180)
            {
                for (juce::juce_wchar next = 0x20; next < 0x180; ++next)
                {
                    if (next == 0x7f)
                        next = 0xa0;

                    juce::String pair;
                    pair << juce::String::charToString (c) << juce::String::charToString (next);
                    const auto kern = primary->getStringWidth (pair) - s.advance
                                        - primary->getStringWidth (juce::String::charToString (next));

                    if (std::abs (kern) > 1.0e-5f)
                        addKerningPair (c, next, kern * scale);
                }
            }

            return true;
        }

    private:
        static constexpr juce::juce_wchar unmapped = 0x10fffd;  // private use, plane 16

        static bool lacks (const GlyphShape& s, const GlyphShape& notdef, juce::juce_wchar c)
        {
            if (! s.found)
                return true;

            if (juce::CharacterFunctions::isWhitespace (c))
                return false;

            return notdef.found && s.advance == notdef.advance && s.path == notdef.path;
        }

        juce::Typeface::Ptr primary, symbols;
        GlyphShape primaryNotdef, symbolsNotdef;
        float scale = 1.0f;  // the main face's letters to Helvetica Neue's size
    };

    struct Faces
    {
        Faces()
        {
            const auto installed = juce::Font::findAllTypefaceNames();
            family = findFamily (installed);
            const bool haveSymbols = installed.contains (symbolFamily);

            auto make = [&] (const char* style, const char* symbolStyle) -> juce::Typeface::Ptr
            {
                auto main = systemTypeface (family, style);

                if (main == nullptr)
                    return nullptr;

                return new MergedTypeface (main, haveSymbols ? systemTypeface (symbolFamily, symbolStyle)
                                                             : nullptr);
            };

            regular = make ("Regular", "Book");
            bold = make ("Bold", "Bold");
        }

        juce::String family;
        juce::Typeface::Ptr regular, bold;
    };

    Faces& faces()
    {
        static Faces f;
        return f;
    }
}

juce::Font font (float height, bool bold)
{
    const auto h = juce::jlimit (0.1f, 10000.0f, height);
    auto& f = faces();

    if (auto face = bold ? f.bold : f.regular)
    {
        juce::Font result (face);
        result.setHeight (h);
        return result;
    }

    return juce::Font (f.family, bold ? "Bold" : "Regular", h);
}

juce::String fontFamily()
{
    return faces().family;
}

} // namespace kqs
