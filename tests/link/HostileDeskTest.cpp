/*
 * Plays a desk that sends malformed, cut-off or far too many bytes to the link of a FakeHost, then
 * looks at the host's gain and regens to see what got through. Broken framing must cost the
 * connection, an unparseable body in a good frame must cost only that body, and a burst of 5000
 * frames must be worked off completely. The bodies built by setBody carry a gain of 0.9 as a
 * telltale: a host showing that value after a bad body has applied part of it. Messages are
 * handled while the test pumps, and in the first two tests an AudioThread keeps calling
 * processBlock meanwhile.
 */
#include "FakeHost.h"
#include "TestDesk.h"
#include "link/LinkCodec.h"
#include "common/WireBytes.h"
#include <gtest/gtest.h>

namespace
{
    // Drives processBlock on its own thread, as an audio device would.
    struct AudioThread
    {
        // The host is prepared before the thread starts, so no block can run ahead of
        // prepareToPlay.
        explicit AudioThread (FakeHost& h) : host (h)
        {
            host.prepareToPlay (48000.0, 64);
            thread = std::thread ([this]
            {
                juce::AudioBuffer<float> buffer (2, 64);
                juce::MidiBuffer midi;

                while (! stop)
                {
                    host.processBlock (buffer, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
        }

        ~AudioThread()
        {
            // The flag must be set before the join, or the loop would never end. Tests declare the
            // AudioThread after the host, so it is destroyed first and no block touches a dead
            // host.
            stop = true;
            thread.join();
        }

        FakeHost& host;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    using wirebytes::frame;
    using wirebytes::header;

    // A "set" of gain 0.9, then whatever tail() appends before the child count.
    juce::MemoryBlock setBody (int numProps, const std::function<void (juce::MemoryOutputStream&)>& tail)
    {
        juce::MemoryOutputStream out;
        out.writeString ("set");
        // Written as given, even when it disagrees with the single property that follows; a count
        // of 1 plus a tail that writes a zero child count makes a valid tree.
        out.writeCompressedInt (numProps);
        out.writeString ("gain");
        juce::var (0.9).writeToStream (out);
        tail (out);
        return out.getMemoryBlock();
    }
}

// Frames that break the stream: the link drops the connection, the audio keeps
// running, nothing is applied and the link comes back on its retry schedule.
TEST (HostileDesk, BrokenFramesCloseAndReconnect)
{
    struct Case { const char* name; juce::MemoryBlock bytes; };
    std::vector<Case> cases;
    // Read as signed 32-bit numbers, these two lengths are -1 and -2147483648, which would pass a
    // check that only compares against an upper limit.
    cases.push_back ({ "length 2^32-1", header (LinkFrame::magic, 0xffffffffu) });
    cases.push_back ({ "length 2^31", header (LinkFrame::magic, 0x80000000u) });
    cases.push_back ({ "length just over 64 KiB", header (LinkFrame::magic, 65537) });
    cases.push_back ({ "foreign magic", header (0x12345678u, 4) });
    cases.push_back ({ "JUCE's default magic", header (0xf2b49e2cu, 4) });

    {
        // A truncated body: the header announces 200 bytes, 20 arrive, then the desk leaves.
        auto body = setBody (1, [] (juce::MemoryOutputStream& o) { o.writeCompressedInt (0); });
        auto bytes = header (LinkFrame::magic, 200);
        bytes.append (body.getData(), body.getSize());
        cases.push_back ({ "truncated body, then close", bytes });
    }

    TestDesk desk;
    FakeHost host;
    auto& link = host.makeLink (desk.getPort());
    AudioThread audio (host);

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto accepts = desk.getAccepts();
        ASSERT_TRUE (TestDesk::pumpUntil ([&] { return link.connected.load() && desk.hasClient(); }, 4000));
        desk.next ("params");

        // Compared again after the reconnect, so the audio thread must have got through blocks
        // while the link was down and retrying.
        auto blocksBefore = host.blocks.load();
        ASSERT_TRUE (desk.sendRaw (k.bytes));

        // Nothing received so far breaks the protocol, so the link has no reason to close by
        // itself; only the desk leaving ends this case.
        if (juce::String (k.name).startsWith ("truncated"))
        {
            TestDesk::pump (200);
            EXPECT_TRUE (link.connected.load()); // still waiting for the rest
            desk.dropClient();
        }

        ASSERT_TRUE (TestDesk::pumpUntil ([&] { return ! link.connected.load(); }, 2000));
        EXPECT_GT (std::abs (host.value ("gain") - 0.9f), 1e-3f);

        // The link tries again about 2 s later.
        ASSERT_TRUE (TestDesk::pumpUntil ([&] { return desk.getAccepts() > accepts; }, 5000));
        EXPECT_GT (host.blocks.load(), blocksBefore);
    }

    // A frame whose body arrives in several pieces is delivered once, whole.
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return link.connected.load() && desk.hasClient(); }, 4000));
    auto whole = frame (setBody (1, [] (juce::MemoryOutputStream& o) { o.writeCompressedInt (0); }));
    auto* bytes = static_cast<const char*> (whole.getData());

    // Three-byte pieces cut the header as well as the body, and pumping between them gives the
    // link time to see a partial frame. The jmin trims the last piece to what is left.
    for (size_t i = 0; i < whole.getSize(); i += 3)
    {
        desk.sendRaw (bytes + i, juce::jmin ((size_t) 3, whole.getSize() - i));
        TestDesk::pump (10);
    }

    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return std::abs (host.value ("gain") - 0.9f) < 1e-6f; }, 1000));
    EXPECT_TRUE (link.connected.load());
}

// Bodies that do not parse are ignored: the connection stays, nothing changes, and
// the next good message still works.
TEST (HostileDesk, BadBodiesAreIgnored)
{
    auto endTree = [] (juce::MemoryOutputStream& o) { o.writeCompressedInt (0); };

    struct Case { const char* name; juce::MemoryBlock body; };
    std::vector<Case> cases;

    cases.push_back ({ "child tree", setBody (1, [] (juce::MemoryOutputStream& o)
    {
        o.writeCompressedInt (1);
        juce::ValueTree ("x").writeToStream (o);
    }) });

    // Each level takes 5 bytes (2 for the name, 1 for no properties, 2 for one child), so 8000
    // levels make about 40000 bytes. That fits under the 64 KiB frame limit and reaches the
    // decoder, where a recursive reader would go one call deeper per level.
    cases.push_back ({ "deeply nested children", setBody (1, [] (juce::MemoryOutputStream& o)
    {
        o.writeCompressedInt (1);

        for (int i = 0; i < 8000; ++i) { o.writeString ("c"); o.writeCompressedInt (0); o.writeCompressedInt (1); }
    }) });

    cases.push_back ({ "child count 2^31-1", setBody (1, [] (juce::MemoryOutputStream& o) { o.writeCompressedInt (0x7fffffff); }) });
    cases.push_back ({ "property count 2^31-1", setBody (0x7fffffff, [] (juce::MemoryOutputStream&) {}) });
    cases.push_back ({ "property count 257", setBody (257, [] (juce::MemoryOutputStream&) {}) });
    cases.push_back ({ "negative property count", setBody (-1, [] (juce::MemoryOutputStream&) {}) });
    // With two properties still owed, the zero byte meant as the child count is read as an empty
    // property name.
    cases.push_back ({ "count larger than the properties", setBody (3, endTree) });

    for (auto* kind : { "array", "binary", "undefined", "void" })
    {
        // A valid gain comes before the unwanted value, so the whole body has to be rejected, not
        // just the mode property.
        cases.push_back ({ kind, setBody (2, [kind] (juce::MemoryOutputStream& o)
        {
            o.writeString ("mode");
            juce::String k (kind);

            if (k == "array")          juce::var (juce::Array<juce::var> { 1, 2 }).writeToStream (o);
            else if (k == "binary")    juce::var (juce::MemoryBlock (16, true)).writeToStream (o);
            else if (k == "undefined") juce::var::undefined().writeToStream (o);
            else                       juce::var().writeToStream (o);

            o.writeCompressedInt (0);
        }) });
    }

    // The size covers the marker byte and the data: 1 + 4 = 5, where a double needs 1 + 8 = 9. A
    // reader trusting the marker alone would run on into the child count.
    cases.push_back ({ "double with a short size", setBody (2, [] (juce::MemoryOutputStream& o)
    {
        o.writeString ("mode");
        o.writeCompressedInt (5);
        o.writeByte (4);
        o.writeInt (0);
        o.writeCompressedInt (0);
    }) });

    cases.push_back ({ "value size past the end", setBody (2, [] (juce::MemoryOutputStream& o)
    {
        o.writeString ("mode");
        o.writeCompressedInt (60000);
        o.writeByte (5);
    }) });

    cases.push_back ({ "empty property name", setBody (2, [] (juce::MemoryOutputStream& o)
    {
        o.writeString ("");
        juce::var (1.0).writeToStream (o);
        o.writeCompressedInt (0);
    }) });

    // About 5 KB in all, well within the frame limit, so it is the decoder that has to refuse it.
    cases.push_back ({ "string over 4 KiB", setBody (2, [] (juce::MemoryOutputStream& o)
    {
        o.writeString ("label");
        juce::var (juce::String::repeatedString ("a", 5000)).writeToStream (o);
        o.writeCompressedInt (0);
    }) });

    cases.push_back ({ "invalid UTF-8 name", setBody (2, [] (juce::MemoryOutputStream& o)
    {
        const char bad[] = { (char) 0xff, (char) 0xfe, 'x', 0 };
        o.write (bad, sizeof (bad));
        juce::var (1.0).writeToStream (o);
        o.writeCompressedInt (0);
    }) });

    // The bytes c0 80 are an overlong form of the zero character. A lenient reader would end the
    // name there, take it for "gain" and set 0.95.
    cases.push_back ({ "overlong UTF-8 hiding a zero in a name", setBody (2, [] (juce::MemoryOutputStream& o)
    {
        const char name[] = { 'g', 'a', 'i', 'n', (char) 0xc0, (char) 0x80, 0 };
        o.write (name, sizeof (name));
        juce::var (0.95).writeToStream (o);
        o.writeCompressedInt (0);
    }) });

    // The first byte of a compressed int tells how many bytes follow; an int needs at most 4.
    cases.push_back ({ "compressed int of 9 bytes", setBody (1, [] (juce::MemoryOutputStream& o) { o.writeByte (9); }) });
    cases.push_back ({ "type without terminator", [] { juce::MemoryBlock b; b.append ("setsetset", 9); return b; }() });

    {
        // The fixed seed gives the same noise on every run, so a failure can be repeated.
        juce::Random r (42);
        juce::MemoryBlock noise (4000);

        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) r.nextInt (256);

        // A valid, terminated type makes the decoder go on into the noise instead of stopping at
        // the name.
        noise[0] = 's'; noise[1] = 'e'; noise[2] = 't'; noise[3] = 0;
        cases.push_back ({ "noise after a set type", noise });
    }

    TestDesk desk;
    FakeHost host;
    auto& link = host.makeLink (desk.getPort());
    AudioThread audio (host);
    ASSERT_TRUE (desk.next ("params").isValid());

    // Climbs by 0.1 and returns to 0.1 once past 0.5, so each case sets a new gain that stays
    // clear of the 0.9 and 0.95 in the bad bodies.
    float expected = 0.1f;

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_FALSE (LinkCodec::decode (k.body).isValid());

        auto blocksBefore = host.blocks.load();
        // The good value goes first and the bad body second: had the bad one been applied, gain
        // would no longer match. The next round's good value also shows that the stream is still
        // in step.
        desk.send (juce::ValueTree ("set").setProperty ("gain", expected, nullptr));
        desk.sendRaw (frame (k.body));
        TestDesk::pump (150);

        EXPECT_TRUE (link.connected.load());
        EXPECT_NEAR (host.value ("gain"), expected, 1e-6f);
        EXPECT_GT (host.blocks.load(), blocksBefore);
        expected = expected > 0.5f ? 0.1f : expected + 0.1f;
    }

    // A single accept over the whole run rules out a drop and reconnect between the checks.
    EXPECT_EQ (desk.getAccepts(), 1);
}

// A desk that floods the link with frames cannot run it out of memory: every frame
// is still handled, in order, while the reader waits for the message thread.
TEST (HostileDesk, FloodIsHandledInOrder)
{
    TestDesk desk;
    FakeHost host;
    auto& link = host.makeLink (desk.getPort());
    ASSERT_TRUE (desk.next ("params").isValid());

    juce::MemoryBlock burst;
    auto regen = frame (LinkCodec::encode (juce::ValueTree ("regen")));

    for (int i = 0; i < 5000; ++i)
        burst.append (regen.getData(), regen.getSize());

    desk.sendRaw (burst);
    // Sent behind the burst as an end marker: as order is kept, seeing 0.8 means all the regens
    // before it were handled, and the exact count then shows none lost or doubled.
    desk.send (juce::ValueTree ("set").setProperty ("gain", 0.8, nullptr));
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return std::abs (host.value ("gain") - 0.8f) < 1e-6f; }, 20000));
    EXPECT_EQ (host.regens, 5000);
    EXPECT_TRUE (link.connected.load());
}
