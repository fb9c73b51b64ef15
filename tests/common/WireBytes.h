#pragma once
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <initializer_list>
#include "link/LinkFrame.h"

/** Bytes as a peer puts them on the console link, built by hand (not through the link's own
    writer) so that the hostile suites can send frames and bodies the link would never make. */
namespace wirebytes
{
    /** The given byte values (each taken modulo 256), in order. */
    inline juce::MemoryBlock bytes (std::initializer_list<int> list)
    {
        juce::MemoryBlock b;
        for (auto v : list)
        {
            const auto c = (char) v;
            b.append (&c, 1);
        }
        return b;
    }

    /** An 8-byte frame header: magic and announced body length, little-endian. */
    inline juce::MemoryBlock header (juce::uint32 magic, juce::uint32 length)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) length);
        return out.getMemoryBlock();
    }

    /** A complete frame of our magic around body. */
    inline juce::MemoryBlock frame (const juce::MemoryBlock& body)
    {
        auto f = header (LinkFrame::magic, (juce::uint32) body.getSize());
        f.append (body.getData(), body.getSize());
        return f;
    }

    /** A tree as JUCE writes it, the form of every message body. */
    inline juce::MemoryBlock serialise (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }
}
