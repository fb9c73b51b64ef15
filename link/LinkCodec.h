#pragma once
#include <juce_data_structures/juce_data_structures.h>

/**
    The body of a console-link frame: one message as a juce::ValueTree in JUCE's
    binary form (juce::ValueTree::writeToStream). The tree's type is the message
    name ("hello", "set", ...), its properties are the fields; messages have no
    children.

    encode() is plain JUCE. decode() is a bounded reader of the same bytes, because
    juce::ValueTree::readFromStream trusts the counts in the data (a hostile peer can
    make it allocate huge arrays, recurse until the stack overflows or loop for
    billions of properties). decode() accepts only what the link can mean:

    - a non-empty type and at most maxProperties properties with non-empty names;
    - property values of the kinds int, int64, bool, double and string;
    - every string (type, names and values) at most maxStringBytes of valid UTF-8;
    - a child count of zero; bytes after the tree are ignored.

    Anything else "does not parse": decode() returns an invalid tree, whose type
    matches no message name, so the receiver ignores it. Safe on any input.
*/
struct LinkCodec
{
    /** The most properties a message may carry. */
    static constexpr int maxProperties = 256;

    /** The longest string (in UTF-8 bytes, without the terminator) a message may carry. */
    static constexpr int maxStringBytes = 4096;

    /** A string where it lies in a body: valid UTF-8 of at most maxStringBytes, not terminated. */
    struct Text
    {
        const char* data = nullptr;
        size_t size = 0;

        /** True when the bytes are those of the literal. */
        bool operator== (const char* literal) const noexcept;

        juce::String toString() const;
    };

    /** What scan() meets in a body, in its order. */
    struct Visitor
    {
        virtual ~Visitor() = default;

        /** The message name; false ends the scan. */
        virtual bool type (Text name) = 0;

        /** One property, also of a body that turns out not to parse further on. */
        virtual void property (Text name, const juce::var& value) = 0;
    };

    /** Reads a frame body by the rules above without building a tree (a number costs no
        allocation): true when it parses and the visitor took its type. Properties are
        reported as they are read, so a visitor applies what it saw only on true. */
    static bool scan (const void* data, size_t size, Visitor& visitor);

    /** Serialises a message tree into a frame body. */
    static juce::MemoryBlock encode (const juce::ValueTree& message);

    /** Reads a frame body; an invalid tree when it does not parse. */
    static juce::ValueTree decode (const void* data, size_t size);

    /** Reads a frame body; an invalid tree when it does not parse. */
    static juce::ValueTree decode (const juce::MemoryBlock& body);
};
