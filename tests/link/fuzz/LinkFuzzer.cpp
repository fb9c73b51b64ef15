// libFuzzer target: the body decoder and the link's message dispatch.
//
// The input is read as a stream of frames (header, body); where it stops looking
// like one, the rest is taken as a single body. Every body goes through
// ConsoleLink::messageReceived exactly as if a desk had sent it.
#include "FakeHost.h"
#include "link/LinkCodec.h"
#include "link/LinkFrame.h"
#include <cstddef>
#include <cstdint>

namespace
{
    struct World
    {
        juce::ScopedJuceInitialiser_GUI juce;
        FakeHost host;
        ConsoleLink& link;

        // Port 1 on 127.0.0.1: never a desk. The message loop never runs here, so
        // the link does not even try to connect.
        World() : link (host.makeLink (1)) {}
    };

    World& world()
    {
        static auto* w = new World();
        return *w;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& w = world();
    size_t pos = 0;

    while (pos < size)
    {
        juce::uint32 bodySize = 0;

        if (size - pos >= (size_t) LinkFrame::headerSize
            && LinkFrame::parseHeader (data + pos, bodySize) == LinkFrame::Header::ok
            && size - pos - (size_t) LinkFrame::headerSize >= bodySize)
        {
            pos += (size_t) LinkFrame::headerSize;
        }
        else
        {
            bodySize = (juce::uint32) (size - pos);
        }

        juce::MemoryBlock body (data + pos, bodySize);
        pos += bodySize;

        if (body.getSize() > 0)
            w.link.messageReceived (body);

        // What the decoder accepts survives encoding and decoding unchanged:
        // same type, same names in the same order, same kinds and texts.
        auto tree = LinkCodec::decode (body);

        if (tree.isValid())
        {
            auto again = LinkCodec::decode (LinkCodec::encode (tree));

            if (! again.isValid() || again.getType() != tree.getType()
                || again.getNumProperties() != tree.getNumProperties())
                __builtin_trap();

            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                auto name = tree.getPropertyName (i);
                const auto& a = tree[name];
                const auto& b = again[name];

                if (again.getPropertyName (i) != name || a.isString() != b.isString()
                    || a.isDouble() != b.isDouble() || a.toString() != b.toString())
                    __builtin_trap();
            }
        }

        if (bodySize == 0)
            break;
    }

    w.host.events.clear();
    w.host.counts.clear();
    w.host.globals.clear();
    return 0;
}
