#include "FakeHost.h"
#include "TestDesk.h"
#include <gtest/gtest.h>

namespace
{
    juce::ValueTree message (const char* type, std::initializer_list<std::pair<const char*, juce::var>> props = {})
    {
        juce::ValueTree t (type);

        for (auto& p : props)
            t.setProperty (p.first, p.second, nullptr);

        return t;
    }

    // A host with a link connected to a fresh test desk, past its first "hello" and "params".
    struct Connected
    {
        TestDesk desk;
        FakeHost host;
        ConsoleLink& link;
        juce::ValueTree hello, params;

        Connected() : link (host.makeLink (desk.getPort()))
        {
            hello = desk.next ("hello");
            params = desk.next ("params");
        }

        // Sends a message and waits until the link has handled it: the desk sees the
        // link's next "meters" after a round trip of a marker parameter change.
        void sendAndSettle (const juce::ValueTree& m)
        {
            desk.send (m);
            TestDesk::pump (150);
        }
    };
}

TEST (ConsoleLink, FirstHelloThenCompleteParamsWithoutMeterParameters)
{
    Connected c;
    ASSERT_TRUE (c.hello.isValid());
    EXPECT_EQ (c.hello["id"].toString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (c.hello["name"].toString(), "");
    EXPECT_EQ (c.hello["colour"].toString(), "0");
    EXPECT_EQ ((int) c.hello["ch"], 2);
    EXPECT_EQ (c.hello["kind"].toString(), "strip");
    EXPECT_GE ((int) c.hello["seq"], 1);

    ASSERT_TRUE (c.params.isValid());
    EXPECT_EQ (c.params.getNumProperties(), 3);
    EXPECT_TRUE (c.params.hasProperty ("gain") && c.params.hasProperty ("mode") && c.params.hasProperty ("on"));
    EXPECT_FALSE (c.params.hasProperty ("m_in"));
    EXPECT_NEAR ((double) c.params["gain"], 0.5, 1e-6);
    EXPECT_TRUE (c.link.connected.load());

    // The very first two messages of the connection are exactly these.
    TestDesk d2;
    FakeHost h2;
    h2.makeLink (d2.getPort());
    auto first = d2.nextAny();
    auto second = d2.nextAny();
    EXPECT_TRUE (first.hasType ("hello"));
    EXPECT_TRUE (second.hasType ("params"));
    EXPECT_EQ ((int) first["seq"], (int) c.hello["seq"] + 1);
}

TEST (ConsoleLink, HelloChannelsAndColourText)
{
    TestDesk desk;
    FakeHost mono (false);
    mono.setTrack ("Basso", juce::Colour (0x0012ab00u));
    mono.makeLink (desk.getPort());
    auto hello = desk.next ("hello");
    EXPECT_EQ ((int) hello["ch"], 1);
    EXPECT_EQ (hello["name"].toString(), "Basso");
    EXPECT_EQ (hello["colour"].toString(), "12ab00");
}

TEST (ConsoleLink, MetersEveryTickParamsOnlyWhenChangedAndCoalesced)
{
    Connected c;

    // Three ticks without changes: meters each time, no params.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (c.desk.next ("meters").isValid());

    for (auto& m : c.desk.queued())
        EXPECT_FALSE (m.hasType ("params"));

    auto before = c.host.meterReads;
    TestDesk::pump (300);
    EXPECT_GE (c.host.meterReads - before, 3); // ~6 ticks in 300 ms

    // Two changes of one parameter within a tick: one property with the latest value.
    c.desk.clearReceived();
    c.host.state.getParameter ("gain")->setValueNotifyingHost (0.25f);
    c.host.state.getParameter ("gain")->setValueNotifyingHost (0.75f);
    auto params = c.desk.next ("params");
    ASSERT_TRUE (params.isValid());
    EXPECT_EQ (params.getNumProperties(), 1);
    EXPECT_NEAR ((double) params["gain"], 0.75, 1e-6);

    // A change from another thread (host automation) is picked up as well.
    std::thread ([&] { c.host.state.getParameter ("on")->setValueNotifyingHost (1.0f); }).join();
    params = c.desk.next ("params");
    ASSERT_TRUE (params.isValid());
    EXPECT_EQ ((double) params["on"], 1.0);
}

TEST (ConsoleLink, HelloAgainAfterRenameRecolourOrNewId)
{
    Connected c;
    c.desk.next ("meters");
    TestDesk::pump (200);

    for (auto& m : c.desk.queued())
        EXPECT_FALSE (m.hasType ("hello")) << "an unchanged track sends no hello";

    c.host.setTrack ("Voce", juce::Colour (0xff3366ccu));
    auto hello = c.desk.next ("hello", 500);
    ASSERT_TRUE (hello.isValid());
    EXPECT_EQ (hello["name"].toString(), "Voce");
    EXPECT_EQ (hello["colour"].toString(), "ff3366cc");

    // newid: adopted, seed redrawn, then hello and the complete params.
    c.desk.clearReceived();
    const juce::String fresh = juce::Uuid().toString();
    c.desk.send (message ("newid", { { "id", fresh } }));
    hello = c.desk.next ("hello");
    ASSERT_TRUE (hello.isValid());
    EXPECT_EQ (hello["id"].toString(), fresh);
    EXPECT_EQ (c.host.getConsoleId(), fresh);
    EXPECT_EQ (c.host.regens, 1);
    auto params = c.desk.next ("params");
    EXPECT_EQ (params.getNumProperties(), 3);

    // A newid that is not a Uuid text is ignored.
    for (auto bad : { "", "XYZ", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcde",
                      "0123456789abcdef0123456789abcdef0", "../../etc/passwd" })
    {
        c.sendAndSettle (message ("newid", { { "id", bad } }));
        EXPECT_EQ (c.host.getConsoleId(), fresh) << bad;
    }

    c.sendAndSettle (message ("newid", { { "id", 12345 } }));
    EXPECT_EQ (c.host.getConsoleId(), fresh);
    EXPECT_EQ (c.host.regens, 1);
}

TEST (ConsoleLink, SetWithAndWithoutGesture)
{
    Connected c;

    // Without "g": the value is applied, no gesture.
    c.host.events.clear();
    c.sendAndSettle (message ("set", { { "gain", 0.25 } }));
    EXPECT_NEAR (c.host.value ("gain"), 0.25f, 1e-6f);
    EXPECT_EQ (c.host.events, (std::vector<juce::String> { "set gain" }));

    // With "g": begin, value, end around each parameter; unknown names, meters and "g" skipped.
    c.host.events.clear();
    c.sendAndSettle (message ("set", { { "g", true }, { "on", 1 }, { "nope", 0.3 }, { "m_in", 1.0 }, { "mode", 1.0 } }));
    EXPECT_EQ (c.host.events, (std::vector<juce::String> { "begin on", "set on", "end on",
                                                           "begin mode", "set mode", "end mode" }));
    EXPECT_EQ (c.host.value ("on"), 1.0f);
    EXPECT_EQ (c.host.value ("mode"), 1.0f);
    EXPECT_EQ (c.host.value ("m_in"), 0.0f);

    // The change returns to the desk in the next params.
    c.desk.clearReceived();
    c.sendAndSettle (message ("set", { { "gain", 0.5 } }));
    auto params = c.desk.next ("params");
    EXPECT_NEAR ((double) params["gain"], 0.5, 1e-6);

    // A "set" with only "g" changes nothing.
    c.host.events.clear();
    c.sendAndSettle (message ("set", { { "g", true } }));
    EXPECT_TRUE (c.host.events.empty());
}

TEST (ConsoleLink, SetValuesAreFiniteAndClamped)
{
    Connected c;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { juce::var value; float expected; };
    const Case cases[] = {
        { 0.3, 0.3f }, { nan, 0.3f }, { inf, 0.3f }, { -inf, 0.3f },
        { 7.5, 1.0f }, { -2.0, 0.0f }, { 1e300, 1.0f }, { (juce::int64) 1 << 40, 1.0f },
        { "0.6", 0.6f }, { 0, 0.0f }
    };

    for (auto& k : cases)
    {
        c.sendAndSettle (message ("set", { { "gain", k.value } }));
        EXPECT_NEAR (c.host.value ("gain"), k.expected, 1e-6f) << k.value.toString();
    }
}

TEST (ConsoleLink, DeskGesturesAreBalancedAndEndedOnLoss)
{
    Connected c;
    c.host.events.clear();

    c.sendAndSettle (message ("gesture", { { "id", "gain" }, { "begin", true } }));
    c.sendAndSettle (message ("gesture", { { "id", "gain" }, { "begin", true } }));   // second begin: ignored
    c.sendAndSettle (message ("set", { { "gain", 0.7 }, { "g", true } }));              // already inside a gesture
    c.sendAndSettle (message ("gesture", { { "id", "gain" } }));                         // no "begin": ends
    c.sendAndSettle (message ("gesture", { { "id", "gain" }, { "begin", false } }));  // end without begin: ignored
    c.sendAndSettle (message ("gesture", { { "id", "nope" }, { "begin", true } }));   // unknown: ignored
    c.sendAndSettle (message ("gesture", { { "id", "m_in" }, { "begin", true } }));   // meter: ignored
    EXPECT_EQ (c.host.events, (std::vector<juce::String> { "begin gain", "set gain", "end gain" }));

    // A desk lost in the middle of a drag leaves no gesture open.
    c.host.events.clear();
    c.sendAndSettle (message ("gesture", { { "id", "mode" }, { "begin", true } }));
    c.desk.dropClient();
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return ! c.link.connected.load(); }, 2000));
    EXPECT_EQ (c.host.events, (std::vector<juce::String> { "begin mode", "end mode" }));

    // And so does a link destroyed while a gesture is open.
    TestDesk d2;
    FakeHost h2;
    h2.makeLink (d2.getPort());
    d2.next ("params");
    d2.send (message ("gesture", { { "id", "on" }, { "begin", true } }));
    TestDesk::pump (150);
    h2.link.reset();
    EXPECT_EQ (h2.events, (std::vector<juce::String> { "begin on", "end on" }));
}

TEST (ConsoleLink, SoloCutGlobalRegenCount)
{
    Connected c;
    c.host.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    auto outputLevel = [&]
    {
        buffer.clear();
        buffer.setSample (0, 10, 0.5f);
        c.host.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 64);
    };

    EXPECT_EQ (outputLevel(), 0.5f);
    c.sendAndSettle (message ("solocut", { { "v", true } }));
    EXPECT_TRUE (c.link.soloCut.load());
    EXPECT_EQ (outputLevel(), 0.0f);
    c.sendAndSettle (message ("solocut", { { "v", false } }));
    EXPECT_EQ (outputLevel(), 0.5f);

    c.sendAndSettle (message ("global", { { "drive", 0.5 }, { "sag", 2 } }));
    c.sendAndSettle (message ("regen"));
    for (auto n : { juce::var (3), juce::var (-5), juce::var (100000), juce::var (1e300),
                    juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var ((juce::int64) 1 << 40) })
        c.sendAndSettle (message ("count", { { "n", n } }));

    c.sendAndSettle (message ("count"));  // "n" missing: 0

    ASSERT_EQ (c.host.globals.size(), 1u);
    EXPECT_EQ (c.host.globals[0], std::make_pair (0.5f, 2.0f));
    EXPECT_EQ (c.host.regens, 1);
    EXPECT_EQ (c.host.counts, (std::vector<int> { 3, 0, 256, 256, 0, 256, 0 }));

    // Solo cut is cleared when the desk goes away, without any "solocut".
    c.sendAndSettle (message ("solocut", { { "v", true } }));
    EXPECT_EQ (outputLevel(), 0.0f);
    c.desk.dropClient();
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return ! c.link.connected.load(); }, 2000));
    EXPECT_FALSE (c.link.soloCut.load());
    EXPECT_EQ (outputLevel(), 0.5f);
    ASSERT_EQ (c.host.globals.size(), 2u);
    EXPECT_EQ (c.host.globals[1], std::make_pair (0.0f, 0.0f));
}

TEST (ConsoleLink, RetrySchedule)
{
    TestDesk desk;
    FakeHost host;
    auto start = juce::Time::getMillisecondCounter();
    auto& link = host.makeLink (desk.getPort());

    // First attempt on the second tick (about 100 ms).
    ASSERT_TRUE (desk.waitForClient (1500));
    auto firstAt = juce::Time::getMillisecondCounter() - start;
    EXPECT_LT (firstAt, 1000u);
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return link.connected.load(); }, 1000));

    // After a loss, the next attempt comes 40 ticks (about 2 s) later, not before.
    desk.dropClient();
    auto lostAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return ! link.connected.load(); }, 1000));
    TestDesk::pump (1000);
    EXPECT_EQ (desk.getAccepts(), 1);
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return desk.getAccepts() == 2; }, 4000));
    auto retryAfter = juce::Time::getMillisecondCounter() - lostAt;
    EXPECT_GT (retryAfter, 1500u);
    ASSERT_TRUE (desk.next ("hello").isValid());
    EXPECT_EQ (desk.next ("params").getNumProperties(), 3);
}

TEST (ConsoleLink, NoDeskMeansNoConnectionAndNoFuss)
{
    // A port nobody listens on: the link keeps trying quietly.
    int freePort;
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        freePort = probe.getBoundPort();
    }

    FakeHost host;
    auto& link = host.makeLink (freePort);
    TestDesk::pump (300);
    EXPECT_FALSE (link.connected.load());
    EXPECT_FALSE (link.isConnected());
}
