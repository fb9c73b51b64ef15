/*
 * Checks the mix bus processor from the host's side: its parameter list and value texts, bus
 * layouts, identity, saved state and link meters. Most tests build a bare MBProcessor on a
 * TestRail and read it back without playing a sample. The link meter test goes through makeBus and
 * processInBlocks instead, because its readings exist only after audio has run. The rail is
 * declared before the processor throughout, so the processor is destroyed first. State tests save
 * from one processor and restore into a second on the same rail, so that nothing left over in the
 * first can pass for a restored value.
 */
#include "MixBusTestUtil.h"
#include "tests/common/OffThreadTeardown.h"
#include "tests/common/WrapperListener.h"

using namespace mbtest;

namespace
{
    // Takes a plain value and goes through the 0 to 1 form, since getText expects that. The value
    // therefore passes the parameter's own range on the way, as a value coming from a host would.
    juce::String text (MBProcessor& bus, const char* id, float plain)
    {
        auto* p = bus.parameters.getParameter (id);
        return p->getText (p->convertTo0to1 (plain), 0);
    }
}

TEST (MixBusProcessor, LayoutHoldsNineteenParametersThenThreeMeters)
{
    TestRail rail;
    MBProcessor bus (rail.c_str());

    // The order is part of the contract: other tests fetch the meters by position, 19 for gain
    // reduction, 20 and 21 for the outputs. A parameter inserted before them shifts those indices.
    const char* expected[] = { "noise", "chans", "c_on", "c_thr", "c_pull", "c_rat", "c_fast", "c_rel", "c_gain",
                               "fader", "cut", "bypass", "ch_engine", "ch_drive", "ch_push", "ch_bloom", "g_drive",
                               "sag", "quality", "m_comp_gr", "m_out_l", "m_out_r" };
    const auto& params = bus.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes expected[] by the
    // processor's own count and would read past its end.
    ASSERT_EQ (params.size(), 22);

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i]);
        EXPECT_EQ (p->getVersionHint(), 1) << expected[i];
        const bool isMeter = i >= 19;
        // JUCE keeps the group of a category in its upper 16 bits, and group 2 is the meters.
        // Hosts use this to tell read-only meters from knobs.
        EXPECT_EQ ((p->getCategory() >> 16) == 2, isMeter) << expected[i];
    }

    // Only "noise" is on by default; the bus compressor defaults to 2:1 with automatic release.
    const auto s = bus.readSettings();
    EXPECT_TRUE (s.noise);
    EXPECT_FALSE (s.c_on || s.c_pull || s.c_fast || s.cut || s.bypass);
    EXPECT_EQ (s.chans, 0);
    // These are knob positions, not a ratio or a time: 3 is the position shown as "2.0:1" and 10
    // is the one shown as "AUTO".
    EXPECT_DOUBLE_EQ (s.c_rat, 3.0);
    EXPECT_DOUBLE_EQ (s.c_rel, 10.0);
    EXPECT_DOUBLE_EQ (s.c_thr, 10.0);

    // The fader's skew puts -12 dB at half travel.
    EXPECT_NEAR (bus.parameters.getParameter ("fader")->convertFrom0to1 (0.5f), -12.0f, 0.01f);
}

TEST (MixBusProcessor, ValueTexts)
{
    TestRail rail;
    MBProcessor bus (rail.c_str());

    struct Case { const char* id; float value; const char* expected; };
    // The positions are not linear in what they show. Release runs as 0.03 s * 100^(position /
    // 9.9), so 9 gives 0.03 * 65.8 = 1.97 s. ch_drive shows twice its value, 0.5 as 100%, while
    // ch_bloom and sag show theirs directly. The fader already reads "-inf" at -89.9, although a
    // gain of exactly zero starts at -90.
    const Case cases[] = {
        { "chans", 0.0f, "AUTO" }, { "chans", 12.0f, "12" },
        { "c_rel", 10.0f, "AUTO" }, { "c_rel", 0.0f, "30 ms" }, { "c_rel", 9.0f, "1.97 s" },
        { "c_rat", 3.0f, "2.0:1" }, { "c_rat", 10.0f, "Limit" }, { "c_rat", 0.0f, "1.0:1" },
        { "c_thr", -2.5f, "-2.5 dBu" },
        { "c_gain", 0.0f, "+0.0 dB" },
        { "fader", -89.9f, "-inf" }, { "fader", -90.0f, "-inf" }, { "fader", 0.0f, "+0.0 dB" }, { "fader", -3.0f, "-3.0 dB" },
        { "ch_drive", 0.5f, "100%" }, { "ch_push", 0.0f, "+0.0 dB" }, { "ch_bloom", 0.25f, "25%" },
        { "g_drive", -6.0f, "-6.0 dB" }, { "sag", 0.25f, "25%" },
        { "ch_engine", 1.0f, "Channel9 Tarn" }, { "quality", 1.0f, "4x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (text (bus, c.id, c.value), c.expected) << c.id << " at " << c.value;
}

TEST (MixBusProcessor, BusesProgramsAndIdentity)
{
    TestRail rail;
    MBProcessor bus (rail.c_str());

    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    // Of the layouts tried, only equal mono or stereo on both sides pass. Mono to stereo is
    // refused, so the audio code need not deal with differing channel counts.
    EXPECT_TRUE (bus.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (bus.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (bus.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (bus.checkBusesLayoutSupported (layout (Set::disabled(), Set::disabled())));
    EXPECT_FALSE (bus.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    EXPECT_EQ (bus.getName(), "KQ-Console 52 Mix Bus");
    EXPECT_EQ (bus.getNumPrograms(), 1);
    // Index 7 is beyond the single program, and the name must still come back.
    EXPECT_EQ (bus.getProgramName (7), "Default");
    EXPECT_TRUE (bus.hasEditor());

    // Created bare (as the desk does): a master without a console link.
    EXPECT_EQ (bus.getConsoleLink(), nullptr);
    EXPECT_STREQ (bus.linkKind(), "master");
    EXPECT_FALSE (bus.isLinkConnected());

    // The id is 32 lower-case hex digits. The restore test further down holds a replaced id to the
    // same form.
    const auto id = bus.getConsoleId();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));

    juce::AudioProcessor::TrackProperties track;
    track.name = "Master";
    track.colour = juce::Colour (0xff112233);
    bus.updateTrackProperties (track);
    EXPECT_EQ (bus.getTrackName(), "Master");
    EXPECT_EQ (bus.getTrackColour().getARGB(), 0xff112233u);
}

TEST (MixBusProcessor, StateKeepsParametersAndConsoleId)
{
    TestRail rail;
    MBProcessor source (rail.c_str());
    setParam (source, "fader", -7.5f);
    setParam (source, "c_on", 1.0f);
    setParam (source, "chans", 17.0f);
    setParam (source, "quality", 1.0f);
    // A fixed id, so the restored one cannot match by being generated.
    source.setConsoleId ("0123456789abcdef0123456789abcdef");

    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    MBProcessor restored (rail.c_str());
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.getConsoleId(), "0123456789abcdef0123456789abcdef");
    // "noise" and "c_rat" were never touched in the source, so they show that defaults survive the
    // trip along with the changed values.
    for (const char* id : { "fader", "c_on", "chans", "quality", "noise", "c_rat" })
        EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue (id)->load(),
                         source.parameters.getRawParameterValue (id)->load()) << id;

    // The root tag is compared without case; any other tag, or garbage, is ignored.
    const auto stateWithTag = [] (const char* tag, const char* consoleId)
    {
        // The state holds an id and no parameters, so the console id alone tells whether it was
        // accepted. The ids differ from call to call for the same reason.
        juce::XmlElement xml (tag);
        xml.setAttribute ("consoleId", consoleId);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    };

    auto lower = stateWithTag ("params", "ffffffffffffffffffffffffffffffff");
    restored.setStateInformation (lower.getData(), (int) lower.getSize());
    EXPECT_EQ (restored.getConsoleId(), "ffffffffffffffffffffffffffffffff");

    auto other = stateWithTag ("OTHER", "00000000000000000000000000000000");
    restored.setStateInformation (other.getData(), (int) other.getSize());
    EXPECT_EQ (restored.getConsoleId(), "ffffffffffffffffffffffffffffffff");

    const char garbage[] = "not a state";
    // These bytes lack the header JUCE writes in front of its XML, so no root element comes out of
    // them and the id of the last accepted state has to stay.
    restored.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (restored.getConsoleId(), "ffffffffffffffffffffffffffffffff");
}

TEST (MixBusProcessor, InsideLv2EveryValueReachesTheWrapperOnPreparingAndRestoring)
{
    // JUCE's LV2 wrapper tells the host only what it hears; the VST3 host reads the values itself.
    TestRail rail;
    expectEveryValueReachesTheLv2Wrapper<MBProcessor> (rail.c_str());
}

// As the strip: destroyed on the host's thread, the mix bus holds the message thread off first.
TEST (MixBusProcessor, DestroyedOnAHostThreadWaitsForTheMessageThread)
{
    TestRail rail;
    EXPECT_TRUE (destructionWaitsForTheMessageThread (
        makeWrapped<MBProcessor> (juce::AudioProcessor::wrapperType_LV2, rail.c_str())));
}

TEST (MixBusProcessor, RestoreRefusesMalformedIdsAndNonFiniteValues)
{
    TestRail rail;
    MBProcessor source (rail.c_str());
    // Both knobs leave 0 before saving, so a 0 found after the restore is the default and not a
    // saved number.
    setParam (source, "fader", -7.5f);
    setParam (source, "c_gain", 6.0f);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);

    xml->setAttribute ("consoleId", "../../not-an-id");
    for (auto* child : xml->getChildIterator())
    {
        if (child->getStringAttribute ("id") == "fader")
            child->setAttribute ("value", "nan");
        // Parsed as a double, 1e60 is finite and passes a check made there. It exceeds the float
        // maximum of about 3.4e38, so the check has to hold for the converted value.
        if (child->getStringAttribute ("id") == "c_gain")
            child->setAttribute ("value", "1e60"); // finite as text, not as a float
    }
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    MBProcessor restored (rail.c_str());
    // Read before restoring, so that the comparison below can tell a fresh id from the one the
    // processor was created with.
    const auto own = restored.getConsoleId();
    restored.setStateInformation (edited.getData(), (int) edited.getSize());

    const auto id = restored.getConsoleId();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
    EXPECT_NE (id, own) << "a refused id is replaced by a fresh one";
    EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue ("fader")->load(), 0.0f);
    EXPECT_FLOAT_EQ (restored.parameters.getRawParameterValue ("c_gain")->load(), 0.0f);
    // Covers the meters too, and looks at the normalised value, which is what a host reads.
    for (auto* param : restored.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue())) << param->getName (32);
}

TEST (MixBusProcessor, LinkMetersTakePeaksAndKeepLevels)
{
    TestRail rail;
    auto bus = makeBus (rail, 48000.0, 256);
    setParam (*bus, "c_on", 1.0f);
    setParam (*bus, "c_pull", 1.0f);

    auto signal = sine (2, 4096, 48000.0, 440.0, 0.5);
    processInBlocks (*bus, signal, 256);

    juce::ValueTree first ("meters"), second ("meters");
    // Two reads with no audio in between: the first takes the peaks and resets them, the second
    // shows what is left.
    bus->readLinkMeters (first);
    bus->readLinkMeters (second);

    EXPECT_GT ((double) first["pkL"], 0.3);
    EXPECT_GT ((double) first["pkR"], 0.3);
    // "in" and "out" both carry the louder of the two channel peaks.
    EXPECT_DOUBLE_EQ ((double) first["in"], juce::jmax ((double) first["pkL"], (double) first["pkR"]));
    EXPECT_DOUBLE_EQ ((double) first["out"], (double) first["in"]);
    EXPECT_GT ((double) first["gr"], 0.0);

    for (const char* id : { "in", "out", "pkL", "pkR" })
        EXPECT_EQ ((double) second[id], 0.0) << id;
    // Levels and gain reduction are only looked at, so a second reader sees the same numbers,
    // whereas a peak goes to whoever reads first.
    for (const char* id : { "vuL", "vuR", "gr" })
        EXPECT_EQ ((double) second[id], (double) first[id]) << id;
    EXPECT_EQ ((double) first["gate"], 0.0);
    EXPECT_EQ ((double) second["gate"], 0.0);
}
