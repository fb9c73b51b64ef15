// The detail view's mirror against scripted peers and real processors on
// loopback sockets: what it sends and when, what it copies, the user's gesture
// against the instance's echo, stereo mirrors of mono strips, and the local
// processors' place (none) on the machine's power rail.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "console/Mirror.h"
#include "link/ConsoleLink.h"
#include "tests/console/DeskFixture.h"

using desktest::DeskPeer;
using desktest::pumpUntil;

namespace
{
struct Detail : desktest::DeskFixture
{
    /** Connects a peer that says hello with the channel count, and returns its connection. */
    ClientConnection* join (const juce::String& id, int seq, const juce::String& kind = "strip", int ch = 2,
                            const juce::String& name = {}, const juce::String& colour = "0")
    {
        peers.push_back (std::make_unique<DeskPeer>());
        auto& p = *peers.back();
        EXPECT_TRUE (p.connect (port));
        juce::ValueTree m ("hello");
        m.setProperty ("id", id, nullptr);
        m.setProperty ("name", name, nullptr);
        m.setProperty ("colour", colour, nullptr);
        m.setProperty ("ch", ch, nullptr);
        m.setProperty ("kind", kind, nullptr);
        m.setProperty ("seq", seq, nullptr);
        EXPECT_TRUE (p.send (m));
        ClientConnection* found = nullptr;
        pumpUntil ([&] {
            if (kind == "master")
                found = console->getMaster();
            else
                for (auto* c : console->getStrips())
                    if (c->id == id)
                        found = c;
            return found != nullptr && found->id == id;
        });
        desktest::pump (50);
        p.clear();
        return found;
    }

    DeskPeer& peer (int i) { return *peers[(size_t) i]; }

    int indexOf (const juce::String& id, bool master = false) const
    {
        return console->idsOf (master).indexOf (id);
    }

    /** Sends "params" and waits until the desk took the first of them. */
    void sendParams (DeskPeer& p, ClientConnection& c, std::initializer_list<std::pair<const char*, double>> values)
    {
        juce::ValueTree m ("params");
        for (auto& [id, v] : values)
            m.setProperty (id, v, nullptr);
        ASSERT_TRUE (p.send (m));
        const auto [firstId, firstValue] = *values.begin();
        const int i = indexOf (firstId, c.isMaster);
        ASSERT_TRUE (pumpUntil ([&] { return c.values[(size_t) i] == (float) firstValue; }));
    }
};

juce::AudioProcessorParameter* paramOf (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* x : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (x))
            if (ranged->paramID == id)
                return ranged;
    return nullptr;
}

/** The instance's wire in order, a run of "set" of one id counted once. */
juce::String wireOrder (const DeskPeer& p)
{
    juce::StringArray order;
    for (auto& m : p.received())
    {
        juce::String what = m.getType().toString();
        if (m.hasType ("gesture"))
            what = ((bool) m["begin"] ? "begin " : "end ") + m["id"].toString();
        else if (m.hasType ("set"))
            what = "set " + m.getPropertyName (0).toString() + (m.hasProperty ("g") ? " g" : "");
        if (! what.startsWith ("set") || order[order.size() - 1] != what)
            order.add (what);
    }
    return order.joinIntoString (", ");
}
} // namespace

TEST_F (Detail, MirrorSendsNothingUntilTouchedAndCopiesChangesAboveTheDeadBand)
{
    auto* c = join ("a", 1, "strip", 2, "Basso", "ff336699");
    ASSERT_NE (c, nullptr);
    const int fader = indexOf ("fader"), trim = indexOf ("trim");
    sendParams (peer (0), *c, { { "fader", 0.3 }, { "trim", 0.8 } });

    Mirror mirror (*c, false);
    auto& p = mirror.getProcessor();
    EXPECT_NEAR (p.getParameters()[fader]->getValue(), 0.3f, 1.0e-6f);
    EXPECT_NEAR (p.getParameters()[trim]->getValue(), 0.8f, 1.0e-6f);
    for (int i = 0; i < 5; ++i)
        mirror.pull();
    desktest::pump (100);
    EXPECT_EQ (peer (0).received().size(), 0u) << wireOrder (peer (0));

    // Every value the desk holds is copied, so the local seed is the instance's.
    for (size_t i = 0; i < c->values.size(); ++i)
        EXPECT_NEAR (p.getParameters()[(int) i]->getValue(), c->values[i], 1.0e-6f) << console->idsOf (false)[(int) i];

    ASSERT_NE (mirror.getStripProcessor(), nullptr);
    EXPECT_EQ (mirror.getStripProcessor()->getTrackName(), "Basso");
    EXPECT_EQ (mirror.getStripProcessor()->getTrackColour(), juce::Colour (0xff336699));

    // One pull shows a change; one below 1e-6 is not written.
    sendParams (peer (0), *c, { { "fader", 0.55 } });
    mirror.pull();
    EXPECT_NEAR (p.getParameters()[fader]->getValue(), 0.55f, 1.0e-6f);

    struct Writes : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
        int count = 0;
    } writes;
    p.getParameters()[fader]->addListener (&writes);
    sendParams (peer (0), *c, { { "fader", 0.55 + 5.0e-7 } });
    mirror.pull();
    EXPECT_EQ (writes.count, 0);
    sendParams (peer (0), *c, { { "fader", 0.56 } });
    mirror.pull();
    EXPECT_EQ (writes.count, 1);
    p.getParameters()[fader]->removeListener (&writes);

    desktest::pump (100);
    EXPECT_EQ (peer (0).received().size(), 0u) << wireOrder (peer (0));
}

TEST_F (Detail, AnEditReachesTheInstanceFramedByItsGestureAndTheHeldParameterIgnoresEchoes)
{
    auto* c = join ("a", 1);
    ASSERT_NE (c, nullptr);
    const int fader = indexOf ("fader");
    Mirror mirror (*c, false);
    auto* local = mirror.getProcessor().getParameters()[fader];

    local->beginChangeGesture();
    EXPECT_TRUE (mirror.isHeld (fader));
    local->setValueNotifyingHost (0.6f);
    local->setValueNotifyingHost (0.7f);
    EXPECT_EQ (c->values[(size_t) fader], 0.7f);   // the desk agrees at once

    // The instance echoes an older value mid-drag: the dragged control stays.
    sendParams (peer (0), *c, { { "fader", 0.6 } });
    mirror.pull();
    EXPECT_NEAR (local->getValue(), 0.7f, 1.0e-6f);

    local->setValueNotifyingHost (0.75f);
    local->endChangeGesture();
    EXPECT_FALSE (mirror.isHeld (fader));
    ASSERT_TRUE (pumpUntil ([&] { return peer (0).received ("gesture").size() == 2; }));
    desktest::pump (50);
    EXPECT_EQ (wireOrder (peer (0)), "begin fader, set fader, end fader");
    EXPECT_NEAR ((double) peer (0).received ("set").back()["fader"], 0.75, 1.0e-6);

    // Once the gesture ended, the pull follows the instance again.
    sendParams (peer (0), *c, { { "fader", 0.2 } });
    mirror.pull();
    EXPECT_NEAR (local->getValue(), 0.2f, 1.0e-6f);
}

TEST_F (Detail, MonoStripIsMirroredInStereoWithBothMeterRecordsFed)
{
    auto* c = join ("mono", 1, "strip", 1);
    ASSERT_NE (c, nullptr);
    juce::ValueTree meters ("meters");
    meters.setProperty ("in", 0.5, nullptr);
    meters.setProperty ("out", 0.25, nullptr);
    meters.setProperty ("gr", 3.0, nullptr);
    meters.setProperty ("gate", -6.0, nullptr);
    ASSERT_TRUE (peer (0).send (meters));
    ASSERT_TRUE (pumpUntil ([&] { return c->gateLevel == -6.0f; }));

    Mirror mirror (*c, false);
    auto* strip = mirror.getStripProcessor();
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (strip->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (strip->getTotalNumInputChannels(), 2);
    EXPECT_EQ (strip->getSampleRate(), 48000.0);
    EXPECT_EQ (strip->getBlockSize(), 512);

    for (auto& block : strip->channels)
    {
        EXPECT_EQ (block.meters.inPeak.load(), 0.5f);
        EXPECT_EQ (block.meters.outPeak.load(), 0.25f);
        EXPECT_EQ (block.meters.compGr.load(), 3.0f);
        EXPECT_EQ (block.meters.gateGain.load(), -6.0f);
    }

    // Peaks are held until the panel takes them; reduction and gate follow.
    strip->channels[0].meters.inPeak.exchange (0.0f);
    meters.setProperty ("in", 0.1, nullptr);
    meters.setProperty ("gr", 1.0, nullptr);
    ASSERT_TRUE (peer (0).send (meters));
    ASSERT_TRUE (pumpUntil ([&] { return c->grLevel == 1.0f; }));
    mirror.pull();
    EXPECT_EQ (strip->channels[0].meters.inPeak.load(), 0.1f);
    EXPECT_EQ (strip->channels[1].meters.inPeak.load(), 0.5f);
    EXPECT_EQ (strip->channels[1].meters.compGr.load(), 1.0f);
}

TEST_F (Detail, MasterMirrorTakesTheBusMeters)
{
    auto* c = join ("m", 1, "master");
    ASSERT_NE (c, nullptr);
    juce::ValueTree meters ("meters");
    meters.setProperty ("pkL", 0.5, nullptr);
    meters.setProperty ("pkR", 0.7, nullptr);
    meters.setProperty ("vuL", -3.0, nullptr);
    meters.setProperty ("vuR", -4.0, nullptr);
    meters.setProperty ("gr", 2.5, nullptr);
    ASSERT_TRUE (peer (0).send (meters));
    ASSERT_TRUE (pumpUntil ([&] { return c->grLevel == 2.5f; }));
    sendParams (peer (0), *c, { { "fader", 0.25 } });

    Mirror mirror (*c, true);
    auto* bus = mirror.getMasterProcessor();
    ASSERT_NE (bus, nullptr);
    EXPECT_EQ (mirror.getStripProcessor(), nullptr);
    EXPECT_EQ (bus->getTotalNumInputChannels(), 2);
    EXPECT_EQ (bus->peakHold[0].load(), 0.5f);
    EXPECT_EQ (bus->peakHold[1].load(), 0.7f);
    EXPECT_EQ (bus->vuDb[0].load(), -3.0f);
    EXPECT_EQ (bus->vuDb[1].load(), -4.0f);
    EXPECT_EQ (bus->grDb.load(), 2.5f);
    EXPECT_NEAR (bus->getParameters()[indexOf ("fader", true)]->getValue(), 0.25f, 1.0e-6f);
    desktest::pump (50);
    EXPECT_EQ (peer (0).received().size(), 0u) << wireOrder (peer (0));
}

TEST_F (Detail, MirrorsKeepRealProcessorsInStep)
{
    TRProcessor strip ("/kqconsole52.detailtest.rail");
    MBProcessor bus ("/kqconsole52.detailtest.rail");
    auto stripLink = std::make_unique<ConsoleLink> (strip, port);
    auto busLink = std::make_unique<ConsoleLink> (bus, port);
    ASSERT_TRUE (pumpUntil ([&] { return console->getStrips().size() == 1 && console->getMaster() != nullptr; }, 5000));
    auto& sc = *console->getStrips()[0];
    auto& mc = *console->getMaster();

    for (auto [remote, connection, isMaster] : { std::tuple<juce::AudioProcessor*, ClientConnection*, bool> { &strip, &sc, false },
                                                 { &bus, &mc, true } })
    {
        SCOPED_TRACE (isMaster ? "mix bus" : "strip");
        const int fader = indexOf ("fader", isMaster);
        auto* remoteFader = paramOf (*remote, "fader");
        ASSERT_NE (remoteFader, nullptr);
        remoteFader->setValueNotifyingHost (0.35f);
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (connection->values[(size_t) fader] - 0.35f) < 1.0e-6f; }));

        Mirror mirror (*connection, isMaster);
        auto* local = mirror.getProcessor().getParameters()[fader];
        EXPECT_NEAR (local->getValue(), 0.35f, 1.0e-6f);
        if (! isMaster)
        {
            EXPECT_EQ (paramOf (mirror.getProcessor(), "ch_seed")->getValue(), paramOf (strip, "ch_seed")->getValue());
        }

        // Automation on the instance shows after the link's next report and one pull.
        remoteFader->setValueNotifyingHost (0.45f);
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (connection->values[(size_t) fader] - 0.45f) < 1.0e-6f; }));
        mirror.pull();
        EXPECT_NEAR (local->getValue(), 0.45f, 1.0e-6f);

        // An edit on the mirror moves the instance.
        local->beginChangeGesture();
        local->setValueNotifyingHost (0.65f);
        local->endChangeGesture();
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (remoteFader->getValue() - 0.65f) < 1.0e-6f; }));
    }
}

TEST_F (Detail, LocalProcessorsAreNoStripsOfTheRailAndOpenNoLink)
{
    auto* s = join ("a", 1);
    auto* m = join ("m", 1, "master");
    ASSERT_NE (s, nullptr);
    ASSERT_NE (m, nullptr);

    Mirror strip (*s, false), bus (*m, true);
    for (int i = 0; i < 10; ++i)
    {
        strip.pull();
        bus.pull();
        desktest::pump (10);
    }

    EXPECT_EQ (strip.getStripProcessor()->consoleLink, nullptr);
    EXPECT_EQ (bus.getMasterProcessor()->getConsoleLink(), nullptr);

    // They read the machine's rail like a panel, but hold no slot and never own it.
    for (auto* rail : { &strip.getStripProcessor()->rail, &bus.getMasterProcessor()->rail })
    {
        EXPECT_EQ (rail->getSlotIndex(), -1);
        EXPECT_FALSE (rail->isOwner.load());
        EXPECT_NE (rail->header().ownerToken.load(), rail->getToken());
        for (int i = 0; i < trc::PowerRail::numSlots; ++i)
            EXPECT_NE (rail->slot (i).token.load(), rail->getToken()) << i;
    }
}
