// The state reader facing blocks from outside: sizes, nesting, markup and UTF-8 it refuses
// before JUCE's parser sees them, and the framing it reads as JUCE does.
#include <gtest/gtest.h>
#include <optional>
#include "engine/SavedStateText.h"
#include "engine/StateRules.h"
#include "tests/engine/StripTestKit.h"

namespace
{
    /** A block in copyXmlToBinary's form around text, with its length field as given. */
    juce::MemoryBlock blockOf (const std::string& text, std::optional<juce::uint32> lengthField = {})
    {
        // The layout is a four-byte magic, a four-byte length, the text and one zero byte, so a
        // block is nine bytes longer than its text.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        // The default length counts the text without its closing zero. Some tests pass a length
        // that disagrees with the text, and the cast keeps its bits.
        out.writeInt ((int) lengthField.value_or ((juce::uint32) text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    std::string repeat (const std::string& s, int times)
    {
        std::string r;
        // A count of zero or less gives an empty string.
        for (int i = 0; i < times; ++i)
            r += s;
        return r;
    }

    /** A state whose root holds one parameter value and, inside it, what is given. */
    std::string stateWith (const std::string& inside)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"trim\" value=\"4.0\"/>" + inside + "</PARAMS>";
    }

    /** depth levels of elements in all, the root's included. */
    std::string nested (int depth)
    {
        // The root is level one, so depth - 1 elements go inside it: nested (5) has PARAMS and
        // four <a>. The PARAM beside them closes itself and adds nothing below level two.
        return stateWith (repeat ("<a>", depth - 1) + repeat ("</a>", depth - 1));
    }

    // One table row: the text to frame, whether the reader should take it, and the label a failure
    // prints.
    struct Case
    {
        const char* what;
        std::string text;
        bool taken;
    };

    void expectRead (const std::vector<Case>& cases)
    {
        TRProcessor p;

        for (const auto& c : cases)
        {
            // The block must stay alive through the read, which gets only a pointer into it and a
            // size.
            const auto block = blockOf (c.text);
            const auto tree = trc::readSavedTree (block.getData(), (int) block.getSize(), p.parameters);
            // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label
            // tells which row it was.
            EXPECT_EQ (tree.isValid(), c.taken) << c.what;
        }
    }
}

TEST (StateRules, NestingIsBoundedBeforeParsing)
{
    // Taken from the engine, so the rows on both sides of the limit move with it.
    const auto depth = trc::maxSavedStateDepth;
    // Inside the root, depth opening tags reach depth + 1, one level too many. The comment and
    // CDATA rows use that count on purpose: if the closing tags hidden in them were counted, the
    // total would fall back within the limit. The side-by-side row holds 10000 elements and is
    // taken, because depth is bounded there and not number.
    expectRead ({
        { "a processor's own two levels", stateWith (""), true },
        { "the deepest taken", nested (depth), true },
        { "one level deeper", nested (depth + 1), false },
        { "100000 levels, which overflowed the stack", nested (100000), false },
        { "many elements side by side", stateWith (repeat ("<a x='1'/><a></a>", 5000)), true },
        { "self-closing tags in depth", stateWith (repeat ("<a>", depth) + "<b/>"), false },
        { "markup inside quoted values", stateWith ("<a v=\"/></a>\" w='</a>'>" + repeat ("<a>", depth - 3) + "</a>"), false },
        { "closing tags inside a comment", stateWith ("<!-- </PARAMS></a></a> -->" + repeat ("<a>", depth)), false },
        { "an unterminated comment", stateWith ("<!-- "), false },
        { "closing tags hidden in CDATA", stateWith ("<![CDATA[ </a></a> ]]>" + repeat ("<a>", depth)), false },
        { "a DOCTYPE, whose entities may expand into elements",
          "<!DOCTYPE PARAMS [<!ENTITY e \"<a>&e;</a>\">]><PARAMS>&e;</PARAMS>", false },
        // JUCE's parser reads an unknown entity up to the next ';', past the quote that ends the value.
        { "an entity reaching past its quote", stateWith (repeat ("<a v=\"&x\"/>;\">", 100)), false },
        // Where a tag is malformed, JUCE's parser reads the rest as its parent's text and the
        // quoted part as markup.
        { "an attribute without '='", stateWith ("<a b \"" + repeat ("<a>", 100) + "\">"), false },
        { "an unquoted value", stateWith ("<a b=1>"), false },
        { "closing the root twice", "<PARAMS></PARAMS></PARAMS>", true },
        { "a closing tag first", "</PARAMS><PARAMS/>", false },
        { "entities JUCE writes and reads", stateWith ("&amp;&LT;&gt;&quot;&apos;&#65;&#x41;<a v=\"&amp;&#x1F600;\"/>"), true },
        { "an unknown entity", stateWith ("&e;"), false },
        { "a numeric entity that does not end", stateWith ("&#x41"), false },
    });
}

TEST (StateRules, TextMustBeStrictUtf8)
{
    // Each refused row breaks one UTF-8 rule. C0 BC carries the bits of 0x3C, which is '<', in two
    // bytes where one is enough, and F4 90 80 80 gives 0x110000, one past the last code point.
    // That '<' literal is split in two because a hex escape takes in every hex digit after it, the
    // 'a' included. The rows that end in a lead byte put it right before the block's closing zero,
    // which a decoder skipping continuation bytes unchecked would step over.
    expectRead ({
        { "two, three and four bytes", stateWith ("<a v=\"\xc3\xa8 \xe2\x82\xac \xf0\x9f\x8e\x9b\"/>"), true },
        { "a lead byte that starts no sequence", stateWith ("<a v=\"\xf9\"/>"), false },
        { "a lead byte before the end", "<PARAMS>\xf9", false },
        { "a lead byte inside the last value", "<PARAMS a=\"\xf9", false },
        { "a lone continuation byte", stateWith ("<a v=\"\x80\"/>"), false },
        { "a sequence cut short", stateWith ("<a v=\"\xe2\x82\"/>"), false },
        { "an overlong '<'", stateWith ("\xc0\xbc" "a>"), false },
        { "an overlong three-byte form", stateWith ("<a v=\"\xe0\x80\xaf\"/>"), false },
        { "a surrogate", stateWith ("<a v=\"\xed\xa0\x80\"/>"), false },
        { "above U+10FFFF", stateWith ("<a v=\"\xf4\x90\x80\x80\"/>"), false },
        { "in a name", stateWith ("<a\xff v=\"1\"/>"), false },
    });
}

TEST (StateRules, BlocksAreFramedAsJuceWritesThem)
{
    TRProcessor p;
    const auto text = stateWith ("");
    // Gives the first child's value, or "none" for a refused block, so both outcomes compare as
    // text. A negative size means the whole block; a smaller one presents only its first bytes.
    const auto read = [&p] (const juce::MemoryBlock& b, int size = -1)
    {
        const auto tree = trc::readSavedTree (b.getData(), size < 0 ? (int) b.getSize() : size, p.parameters);
        return tree.isValid() ? tree.getChild (0).getProperty ("value").toString() : juce::String ("none");
    };

    EXPECT_EQ (read (blockOf (text)), "4.0");
    EXPECT_EQ (read (blockOf (text, 0x7fffffff)), "4.0") << "a length past the end reads what the block holds";
    // The length field covers the tail too, so only the zero can end the text here. The bytes
    // after it would be refused if they were read.
    EXPECT_EQ (read (blockOf (text + std::string (1, '\0') + "\xf9<a>")), "4.0") << "the text ends at its first zero";
    EXPECT_EQ (read (blockOf (text, 0)), "none");
    // The field's bits are those of -5 when read as signed and 4294967291 when read as unsigned.
    EXPECT_EQ (read (blockOf (text, (juce::uint32) -5)), "none");
    // The cast applies before the division. The text has 86 bytes, so the field says 43 and the
    // text stops inside the root's opening tag, at "<PAR".
    EXPECT_EQ (read (blockOf (text, (juce::uint32) text.size() / 2)), "none") << "a length that cuts the text";
    // Eight bytes are the magic and the length, with no byte of text behind them.
    EXPECT_EQ (read (blockOf (text), 8), "none") << "the header alone";
    EXPECT_EQ (read (blockOf (text), 3), "none") << "part of the header";

    auto wrongMagic = blockOf (text);
    // Flips the lowest bit of the first byte, so a magic that is wrong by one bit must already be
    // refused.
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    EXPECT_EQ (read (wrongMagic), "none");

    // The 9 is the eight header bytes and the closing zero, so padding, text and framing add up to
    // exactly maxSavedStateBytes. The spaces go before the XML declaration, and the reader is
    // expected to accept them there.
    const auto largest = trc::maxSavedStateBytes - 9 - (int) text.size();
    EXPECT_EQ (read (blockOf (std::string ((size_t) largest, ' ') + text)), "4.0") << "the largest block taken";
    EXPECT_EQ (read (blockOf (std::string ((size_t) largest + 1, ' ') + text)), "none") << "one byte larger";
}
