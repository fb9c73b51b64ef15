// The detail view's mirror against scripted peers and real processors on
// loopback sockets: what it sends and when, what it copies, the user's gesture
// against the instance's echo, stereo mirrors of mono strips, and the local
// processors' place (none) on the machine's power rail.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "console/DetailView.h"
#include "console/Mirror.h"
#include "console/RemoteStrip.h"
#include "console/DeskLook.h"
#include "link/ConsoleLink.h"
#include "tests/console/DeskFixture.h"
#include "tests/console/ParamOf.h"
#include "strip_editor/StripPanel.h"
#include "mixbus/MBPanel.h"
#include "mixbus/MBPanelTexts.h"
#include <sys/mman.h>
#include <unistd.h>
#include "common/Hover.h"
#include "common/OpenMenu.h"


#include "tests/common/Pixels.h"
#include <cmath>

using desktest::DeskPeer;
using desktest::paramOf;
using desktest::pumpUntil;

namespace
{
// Fixture for the tests below: each one scripts what a peer says over its socket, waits until the
// desk has taken it, then compares the mirror or view with the desk's state. Peers are kept in the
// order they joined, so peer (0) is the first join of the test, whatever its kind.
struct Detail : desktest::DeskFixture
{
    /** Connects a peer that says hello with the channel count, and returns its connection. */
    ClientConnection* join (const juce::String& id, int seq, const juce::String& kind = "strip", int ch = 2,
                            const juce::String& name = {}, const juce::String& colour = "0")
    {
        // The peer sits on the heap behind a unique_ptr, so a reference to it stays good when a
        // later join makes the vector grow.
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
        // Stays null until the desk knows the instance, and is still null after a timed-out wait,
        // so callers check the result before they use it.
        ClientConnection* found = nullptr;
        pumpUntil ([&] {
            if (kind == "master")
                found = console->getMaster();
            else
                for (auto* c : console->getStrips())
                    if (c->id == id)
                        found = c;
            // The id is compared here as well because getMaster() is asked without one: a master
            // with another id must not end the wait.
            return found != nullptr && found->id == id;
        });
        // What the desk sends on a join is given 50 ms to arrive and is then dropped. Tests that
        // expect zero received messages count from this point, and would fail on the joining
        // traffic without it.
        desktest::pump (50);
        p.clear();
        return found;
    }

    /** Joins the strip "a" and then the master "m". */
    std::pair<ClientConnection*, ClientConnection*> joinStripAndMaster()
    {
        // The strip joins in a statement of its own, before the master: tests address them as peer
        // (0) and peer (1).
        auto* s = join ("a", 1);
        return { s, join ("m", 1, "master") };
    }

    // Peers are numbered by join order in this test, not by id or seq.
    DeskPeer& peer (int i) { return *peers[(size_t) i]; }

    // Position of a parameter id in the desk's list, or -1 for an id it lacks. The same number
    // indexes ClientConnection::values and the local processor's getParameters(), which is how the
    // tests compare the two. Strips and masters have separate lists, so the flag must match the
    // connection.
    int indexOf (const juce::String& id, bool master = false) const
    {
        return console->idsOf (master).indexOf (id);
    }

    /** Sends "params" and waits until the desk took the first of them. */
    void sendParams (DeskPeer& p, ClientConnection& c, std::initializer_list<std::pair<const char*, double>> values)
    {
        // All values travel in one message, so seeing the first one arrive is enough for the rest.
        juce::ValueTree m ("params");
        for (auto& [id, v] : values)
            m.setProperty (id, v, nullptr);
        ASSERT_TRUE (p.send (m));
        // The list must hold at least one pair, since the first is read without a check. Its value
        // should also differ from what the connection already holds: if they are equal, the wait
        // ends at once, before the message has come in. The comparison is exact because both sides
        // are the same double cast to float.
        const auto [firstId, firstValue] = *values.begin();
        const int i = indexOf (firstId, c.isMaster);
        ASSERT_TRUE (pumpUntil ([&] { return c.values[(size_t) i] == (float) firstValue; }));
    }
};

/** A real strip and mix bus, on a rail of their own, linked to the test desk. */
struct RealInstances
{
    // The links hold on to the processors they are given, so the member order matters: strip and
    // bus are declared first, are built before the links and are destroyed after them.
    explicit RealInstances (int port)
        : stripLink (std::make_unique<ConsoleLink> (strip, port)),
          busLink (std::make_unique<ConsoleLink> (bus, port))
    {
    }

    TRProcessor strip { "/kqconsole52.detailtest.rail" };
    MBProcessor bus { "/kqconsole52.detailtest.rail" };
    // Held by pointer so that a test can end one link while its processor lives on, as
    // ViewsOfRealInstances does with busLink.
    std::unique_ptr<ConsoleLink> stripLink, busLink;
};

/** The instance's wire in order, a run of "set" of one id counted once. */
juce::String wireOrder (const DeskPeer& p)
{
    // Turns the received messages into one line of text to compare. Begin, set 0.6, set 0.7, set
    // 0.75, end on the fader gives "begin fader, set fader, end fader", so a test does not depend
    // on how many sets a drag produced.
    juce::StringArray order;
    for (auto& m : p.received())
    {
        // A message that is neither a gesture nor a set appears under its type name, so unexpected
        // traffic shows up in the comparison too.
        juce::String what = m.getType().toString();
        if (m.hasType ("gesture"))
            what = ((bool) m["begin"] ? "begin " : "end ") + m["id"].toString();
        else if (m.hasType ("set"))
            what = "set " + m.getPropertyName (0).toString() + (m.hasProperty ("g") ? " g" : "");
        // Just neighbouring equal sets are merged: a set that follows an "end" is listed again. On
        // an empty list the index is -1, for which StringArray gives an empty string, so the first
        // set is added. Sets with a "g" property are a different text and do not merge with those
        // without.
        if (! what.startsWith ("set") || order[order.size() - 1] != what)
            order.add (what);
    }
    return order.joinIntoString (", ");
}
} // namespace

TEST_F (Detail, MirrorSendsNothingUntilTouchedAndCopiesChangesAboveTheDeadBand)
{
    // The colour goes over the wire as hexadecimal text, "ff336699", and is expected back below as
    // the ARGB value 0xff336699.
    auto* c = join ("a", 1, "strip", 2, "Basso", "ff336699");
    ASSERT_NE (c, nullptr);
    const int fader = indexOf ("fader"), trim = indexOf ("trim");
    sendParams (peer (0), *c, { { "fader", 0.3 }, { "trim", 0.8 } });

    Mirror mirror (*c, false);
    auto& p = mirror.getProcessor();
    EXPECT_NEAR (p.getParameters()[fader]->getValue(), 0.3f, 1.0e-6f);
    EXPECT_NEAR (p.getParameters()[trim]->getValue(), 0.8f, 1.0e-6f);
    // Repeated pulls over unchanged values must be silent as well: a mirror that reported its own
    // copying as an edit would send the instance's values back to it.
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
    // sendParams changes just the connection's values. The local processor moves when pull()
    // copies them, so each check on the mirror needs a pull first.
    mirror.pull();
    EXPECT_NEAR (p.getParameters()[fader]->getValue(), 0.55f, 1.0e-6f);

    // Counts the writes to one local parameter. Reading the value would not do, since a change of
    // 5e-7 is within the tolerance used by the checks above.
    struct Writes : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
        int count = 0;
    } writes;
    // Added after the pull of 0.55, so the count starts from a mirror that is already in step.
    p.getParameters()[fader]->addListener (&writes);
    // As floats, 0.55 and 0.5500005 are still different numbers (neighbouring floats lie about
    // 6e-8 apart here), so the desk does store a new value and the wait can see it. The difference
    // of 5e-7 is then what the pull must leave alone.
    sendParams (peer (0), *c, { { "fader", 0.55 + 5.0e-7 } });
    mirror.pull();
    EXPECT_EQ (writes.count, 0);
    sendParams (peer (0), *c, { { "fader", 0.56 } });
    mirror.pull();
    // The count also shows that a pull writes with notification, so listeners such as the panel's
    // controls follow it.
    EXPECT_EQ (writes.count, 1);
    // The listener lives on the stack and is destroyed before the mirror, so it has to be taken
    // off while both exist.
    p.getParameters()[fader]->removeListener (&writes);

    // The writes above notified the parameter's listeners, and still nothing may reach the wire:
    // the mirror has to tell its own copying from an edit by the user.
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

    // From here until the matching end the parameter belongs to the user: pull() skips it and
    // edits go out to the instance.
    local->beginChangeGesture();
    EXPECT_TRUE (mirror.isHeld (fader));
    local->setValueNotifyingHost (0.6f);
    local->setValueNotifyingHost (0.7f);
    // The edit is entered in the connection's values directly, without waiting for the instance to
    // report it. Otherwise a pull after the gesture could bring the old value back.
    EXPECT_EQ (c->values[(size_t) fader], 0.7f);   // the desk agrees at once

    // The instance echoes an older value mid-drag: the dragged control stays.
    sendParams (peer (0), *c, { { "fader", 0.6 } });
    mirror.pull();
    EXPECT_NEAR (local->getValue(), 0.7f, 1.0e-6f);

    local->setValueNotifyingHost (0.75f);
    local->endChangeGesture();
    EXPECT_FALSE (mirror.isHeld (fader));
    // Two gesture messages are the begin and the end. The further 50 ms give a late or surplus
    // message time to arrive, so that it would spoil the order compared below.
    ASSERT_TRUE (pumpUntil ([&] { return peer (0).received ("gesture").size() == 2; }));
    desktest::pump (50);
    EXPECT_EQ (wireOrder (peer (0)), "begin fader, set fader, end fader");
    // The last set must carry the final value and come before the "end", or the instance would
    // close the gesture on an older one.
    EXPECT_NEAR ((double) peer (0).received ("set").back()["fader"], 0.75, 1.0e-6);

    // Once the gesture ended, the pull follows the instance again.
    sendParams (peer (0), *c, { { "fader", 0.2 } });
    mirror.pull();
    EXPECT_NEAR (local->getValue(), 0.2f, 1.0e-6f);

    // A slider's double click nests its own gesture inside the second click's press: the
    // instance hears one pair, and the press holds the parameter to its end.
    peer (0).clear();
    // Holding counts the depth: two begins, one end leaves the parameter held, and the second end
    // frees it. The outermost begin and end alone go over the wire.
    local->beginChangeGesture();
    local->beginChangeGesture();
    local->setValueNotifyingHost (0.5f);
    local->endChangeGesture();
    EXPECT_TRUE (mirror.isHeld (fader)) << "the press still holds it";
    // The edit left the connection at 0.5, so 0.2 is a real change for the wait to see, and the
    // pull must still leave the local 0.5 in place.
    sendParams (peer (0), *c, { { "fader", 0.2 } });
    mirror.pull();
    EXPECT_NEAR (local->getValue(), 0.5f, 1.0e-6f);
    local->endChangeGesture();
    EXPECT_FALSE (mirror.isHeld (fader));
    // Waits for two or more, so that a second pair sent by mistake does not stall here but appears
    // in the text compared next.
    ASSERT_TRUE (pumpUntil ([&] { return peer (0).received ("gesture").size() >= 2; }));
    desktest::pump (50);
    EXPECT_EQ (wireOrder (peer (0)), "begin fader, set fader, end fader");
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
    // The four values come in one message, so waiting for the gate level covers the others as
    // well.
    ASSERT_TRUE (pumpUntil ([&] { return c->gateLevel == -6.0f; }));

    Mirror mirror (*c, false);
    auto* strip = mirror.getStripProcessor();
    ASSERT_NE (strip, nullptr);
    // The instance said one channel; its mirror runs with two regardless. The sample rate and
    // block size checked below show that the mirror has prepared its processor, although no audio
    // passes through it.
    EXPECT_EQ (strip->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (strip->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (strip->getTotalNumInputChannels(), 2);
    EXPECT_EQ (strip->getSampleRate(), 48000.0);
    EXPECT_EQ (strip->getBlockSize(), 512);

    // The connection carries one set of meters, and both channel records have to receive it: a
    // record left out would show as a dead meter on the stereo panel.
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
    // Left and right are given different values, so a swap of the two or one copied to both would
    // be caught.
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
    // A mirror holds one kind of processor, chosen by its second argument, and the getter for the
    // other kind gives null.
    EXPECT_EQ (mirror.getStripProcessor(), nullptr);
    EXPECT_EQ (bus->getTotalNumInputChannels(), 2);
    EXPECT_EQ (bus->peakHold[0].load(), 0.5f);
    EXPECT_EQ (bus->peakHold[1].load(), 0.7f);
    EXPECT_EQ (bus->vuDb[0].load(), -3.0f);
    EXPECT_EQ (bus->vuDb[1].load(), -4.0f);
    EXPECT_EQ (bus->grDb.load(), 2.5f);
    EXPECT_NEAR (bus->getParameters()[indexOf ("fader", true)]->getValue(), 0.25f, 1.0e-6f);
    // The master's mirror is held to the same silence as a strip's: making it and filling its
    // values and meters must send nothing.
    desktest::pump (50);
    EXPECT_EQ (peer (0).received().size(), 0u) << wireOrder (peer (0));
}

TEST_F (Detail, MirrorsKeepRealProcessorsInStep)
{
    // Here both ends are real: an edit passes from one processor through its link, the socket and
    // the desk to the other, with no scripted peer between.
    RealInstances real (port);
    auto& strip = real.strip;
    auto& bus = real.bus;
    ASSERT_TRUE (pumpUntil ([&] { return console->getStrips().size() == 1 && console->getMaster() != nullptr; }, 5000));
    auto& sc = *console->getStrips()[0];
    auto& mc = *console->getMaster();

    // The same round runs for both kinds through their common base class. The first element spells
    // out the tuple type so that the list has one type, although strip and bus are different
    // classes.
    for (auto [remote, connection, isMaster] : { std::tuple<juce::AudioProcessor*, ClientConnection*, bool> { &strip, &sc, false },
                                                 { &bus, &mc, true } })
    {
        SCOPED_TRACE (isMaster ? "mix bus" : "strip");
        const int fader = indexOf ("fader", isMaster);
        auto* remoteFader = paramOf (*remote, "fader");
        ASSERT_NE (remoteFader, nullptr);
        remoteFader->setValueNotifyingHost (0.35f);
        // Set before the mirror is made, and awaited on the desk, so the check after construction
        // shows that a new mirror starts from the instance's value without a pull.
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
        // Two steps are needed: the link's report brings the value to the connection, then a pull
        // brings it to the mirror. Pulling before the report has arrived would copy the old 0.35.
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (connection->values[(size_t) fader] - 0.45f) < 1.0e-6f; }));
        mirror.pull();
        EXPECT_NEAR (local->getValue(), 0.45f, 1.0e-6f);

        // An edit on the mirror moves the instance.
        local->beginChangeGesture();
        // The other direction needs no pull: the edit leaves from the parameter's own
        // notification, and running the message loop is enough for the instance to take it.
        local->setValueNotifyingHost (0.65f);
        local->endChangeGesture();
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (remoteFader->getValue() - 0.65f) < 1.0e-6f; }));
    }
}

TEST_F (Detail, LocalProcessorsAreNoStripsOfTheRailAndOpenNoLink)
{
    const auto [s, m] = joinStripAndMaster();
    ASSERT_TRUE (s != nullptr && m != nullptr);

    Mirror strip (*s, false), bus (*m, true);
    // Pulls alternate with time on the message loop, so that a link opened late or a slot claimed
    // during a pull would have happened before the checks.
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
        // Both the flag and the token are checked: the flag is the processor's own idea of
        // ownership, the token in the header is what the others on the rail see.
        EXPECT_NE (rail->header().ownerToken.load(), rail->getToken());
        // All slots are searched for the processor's token, which would also find one claimed
        // without being noted in getSlotIndex().
        for (int i = 0; i < trc::PowerRail::numSlots; ++i)
            EXPECT_NE (rail->slot (i).token.load(), rail->getToken()) << i;
    }
}

//==============================================================================
namespace
{
// Builds an event to hand straight to a component's mouse handlers, so no window or real pointer
// is needed. Positions are in the component's own coordinates, and the dragged flag is what the
// event reports as having moved since the press.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, bool dragged,
                          juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt, now, 1, dragged);
}

/** A release on a remote strip at the point, as after a click or (dragged) a drag. */
void releaseOn (RemoteStrip& view, juce::Point<float> at, bool dragged = false)
{
    // Press and release are at the same point, also for a drag: it is the flag, not a distance,
    // that tells the two apart. No button is down in the modifiers, as it has just been let go.
    view.mouseUp (mouseAt (view, at, {}, dragged, at));
}

/** Every slider inside the component, depth first. */
void findSliders (juce::Component& c, std::vector<juce::Slider*>& out)
{
    // A slider that is found is searched too, since components can be nested inside it.
    for (auto* child : c.getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            out.push_back (s);
        findSliders (*child, out);
    }
}

/** True when the component and every parent up to (not including) top are visible. */
bool drawnIn (juce::Component& c, juce::Component& top)
{
    // Each component's own visible flag is tested on the way up, because a hidden parent does not
    // clear the flag of its children. Unlike isShowing(), this works without the desk being on the
    // screen.
    for (auto* p = &c; p != nullptr && p != &top; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    return true;
}

// The first slider, in the order of findSliders, that a user could take hold of: visible, enabled
// and larger than 4 pixels each way. The flag tested is the slider's own, not its parents'. Gives
// null if there is none.
juce::Slider* firstVisibleSlider (juce::Component& c)
{
    std::vector<juce::Slider*> all;
    findSliders (c, all);
    for (auto* s : all)
        if (s->isVisible() && s->getWidth() > 4 && s->getHeight() > 4 && s->isEnabled())
            return s;
    return nullptr;
}
} // namespace

TEST_F (Detail, HeaderClickOpensTheViewWhichSendsNothingUntilADragFramedByItsGesture)
{
    auto* c = join ("a", 1);
    ASSERT_NE (c, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 1; }));
    auto& strip = *console->getView (0);

    // A drag on the header, or a click below it, opens nothing.
    releaseOn (strip, { 40.0f, 30.0f }, true);
    releaseOn (strip, { 40.0f, 114.0f });
    EXPECT_EQ (console->getDetail(), nullptr);

    releaseOn (strip, { 40.0f, 30.0f });
    auto* detail = console->getDetail();
    ASSERT_NE (detail, nullptr);
    EXPECT_EQ (&detail->getConnection(), c);
    EXPECT_TRUE (detail->isVisible());
    // The view covers the desk below its top 56 pixels: 56 + 644 = 700, the full height.
    EXPECT_EQ (detail->getBounds(), juce::Rectangle<int> (0, 56, 1300, 644));
    ASSERT_NE (detail->getPanel(), nullptr);
    EXPECT_EQ ((bool) detail->getPanel()->isVisible(), true);
    desktest::pump (200);
    EXPECT_EQ (peer (0).received().size(), 0u) << wireOrder (peer (0));

    // A drag on a control of the panel: begin, sets without "g", end.
    auto* slider = firstVisibleSlider (*detail->getPanel());
    ASSERT_NE (slider, nullptr);
    const auto centre = slider->getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> off { 25.0f, -25.0f };
    // The offset of the drag runs along both axes, to the right and up, so a control that follows
    // either direction is moved.
    slider->mouseDown (mouseAt (*slider, centre, down, false, centre));
    slider->mouseDrag (mouseAt (*slider, centre + off, down, true, centre));
    ASSERT_TRUE (peer (0).waitFor ("set"));
    // Which parameter the first slider belongs to is learnt from the message itself, so the test
    // does not depend on the panel's layout.
    const auto id = peer (0).last ("set").getPropertyName (0).toString();
    const int index = indexOf (id);
    ASSERT_GE (index, 0) << id;
    const auto dragged = slider->getValue();

    // The instance echoes its old value mid-drag: the control stays under the mouse.
    const auto echo = c->values[(size_t) index] > 0.5f ? 0.1 : 0.9;
    // The echo is picked from the far side of the range, 0.1 for a value above 0.5 and 0.9
    // otherwise, so it is at least 0.4 away. The wait cannot be met by the old value, and a
    // control that followed the echo would visibly jump.
    juce::ValueTree params ("params");
    params.setProperty (id, echo, nullptr);
    ASSERT_TRUE (peer (0).send (params));
    ASSERT_TRUE (pumpUntil ([&] { return c->values[(size_t) index] == (float) echo; }));
    // The tick is called by hand, so that it has surely run after the echo arrived and before the
    // control is read.
    detail->timerCallback();
    EXPECT_EQ (slider->getValue(), dragged);

    slider->mouseDrag (mouseAt (*slider, centre + off * 2.0f, down, true, centre));
    slider->mouseUp (mouseAt (*slider, centre + off * 2.0f, {}, true, centre));
    ASSERT_TRUE (pumpUntil ([&] { return peer (0).received ("gesture").size() == 2; }));
    desktest::pump (50);
    EXPECT_EQ (wireOrder (peer (0)), "begin " + id + ", set " + id + ", end " + id);

    // Released, the view follows the instance again within one tick.
    params.setProperty (id, echo, nullptr);
    // The same value can be sent again because the second drag has put the user's own value into
    // the connection since, so the wait has a change to see.
    ASSERT_TRUE (peer (0).send (params));
    ASSERT_TRUE (pumpUntil ([&] { return c->values[(size_t) index] == (float) echo; }));
    detail->timerCallback();
    EXPECT_NEAR (detail->getMirror().getProcessor().getParameters()[index]->getValue(), (float) echo, 1.0e-6f);
}

TEST_F (Detail, NeighboursWrapBothWaysAndTheMasterHasOnlyChiudi)
{
    std::vector<ClientConnection*> strips;
    for (auto id : { "a", "b", "c" })
        strips.push_back (join (id, (int) strips.size() + 1));
    auto* m = join ("m", 1, "master");
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 3 && console->getMasterView() != nullptr; }));

    console->openDetail (*strips[0]);
    // Presses a neighbour button and returns the connection then shown. A neighbour opens in a new
    // view, so the old one's deletion, seen through the SafePointer, marks the change; a plain
    // pointer would be left dangling. If nothing happens within a second, the old connection is
    // returned and the comparison at the caller fails.
    auto step = [&] (juce::TextButton& (DetailView::*button)())
    {
        const juce::Component::SafePointer<DetailView> before (console->getDetail());
        ((*console->getDetail()).*button)().triggerClick();
        pumpUntil ([&] { return before == nullptr; }, 1000);
        return console->getDetail() != nullptr ? &console->getDetail()->getConnection() : nullptr;
    };
    // Starting at "a", back wraps to "c"; then forward goes a, b, c and wraps to "a" again.
    EXPECT_EQ (step (&DetailView::getPrevButton), strips[2]);
    EXPECT_EQ (step (&DetailView::getNextButton), strips[0]);
    EXPECT_EQ (step (&DetailView::getNextButton), strips[1]);
    EXPECT_EQ (step (&DetailView::getNextButton), strips[2]);
    EXPECT_EQ (step (&DetailView::getNextButton), strips[0]);

    auto* detail = console->getDetail();
    EXPECT_EQ (detail->getPrevButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80  Canale prima")));
    EXPECT_EQ (detail->getNextButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("Canale dopo  \xe2\x96\xb6")));
    // In a view 1300 wide the button ends at 1184 + 100 = 1284, which leaves the same 16 pixels at
    // the right as the first button has at the left.
    EXPECT_EQ (detail->getCloseButton().getBounds(), juce::Rectangle<int> (1184, 14, 100, 28));
    EXPECT_EQ (detail->getPrevButton().getBounds(), juce::Rectangle<int> (16, 14, 150, 28));
    EXPECT_EQ (detail->getNextButton().getBounds(), juce::Rectangle<int> (174, 14, 150, 28));

    // The panel keeps its size and is scaled into the space under the buttons.
    auto* panel = detail->getPanel();
    // The space is 1268 = 1300 - 2 * 16 wide and 580 high, and the smaller ratio keeps the panel's
    // proportions. A panel of 1000 x 1160 would get min (1.268, 0.5) = 0.5, be drawn 500 wide and
    // start at (1268 - 500) / 2 + 16 = 400.
    const float s = juce::jmin (1268.0f / (float) panel->getWidth(), 580.0f / (float) panel->getHeight());
    EXPECT_EQ (panel->getTransform(), juce::AffineTransform::scale (s).translated ((1268.0f - (float) panel->getWidth() * s) / 2.0f + 16.0f, 54.0f));

    // The master's header opens its view: only "Chiudi".
    releaseOn (*console->getMasterView(), { 60.0f, 120.0f });
    // Fetched again, since opening the master's view has replaced the one the old pointer referred
    // to.
    detail = console->getDetail();
    ASSERT_NE (detail, nullptr);
    EXPECT_EQ (&detail->getConnection(), m);
    EXPECT_NE (detail->getMirror().getMasterProcessor(), nullptr);
    juce::StringArray buttons;
    for (auto* child : detail->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            buttons.add (b->getButtonText());
    EXPECT_EQ (buttons, juce::StringArray ({ "Chiudi" }));
    EXPECT_EQ (detail->getCloseButton().getProperties()["accent"].toString(), kqs::cBrand.toString());
    detail->timerCallback();
    // The count of strips on the desk, three here, is passed on to the master's local processor by
    // the view's tick.
    EXPECT_EQ (detail->getMirror().getMasterProcessor()->consoleCount.load(), 3);

    // The strips under the view are not drawn, also those a rebuild makes meanwhile.
    join ("d", 4);
    // The fourth strip makes the desk rebuild its views, which is why they are asked for again by
    // index instead of being kept from before.
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 4; }));
    EXPECT_FALSE (drawnIn (*console->getView (0), *console));
    EXPECT_FALSE (drawnIn (*console->getMasterView(), *console));

    // "Chiudi" closes it, posted, and the desk shows again.
    detail->getCloseButton().triggerClick();
    // triggerClick() posts the click, so the view still exists right after the call and goes when
    // the message loop runs.
    EXPECT_NE (console->getDetail(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return console->getDetail() == nullptr; }));
    // Index 3 is the strip that joined while the view was open: it must become visible with the
    // others.
    EXPECT_TRUE (drawnIn (*console->getView (3), *console));
    EXPECT_TRUE (drawnIn (*console->getMasterView(), *console));
}

TEST_F (Detail, WithOneStripBothNeighboursReopenIt)
{
    auto* a = join ("a", 1);
    console->openDetail (*a);
    for (auto button : { &DetailView::getPrevButton, &DetailView::getNextButton })
    {
        // With a single strip, the neighbour on either side is the strip itself. The old view must
        // really go and a new one come for the same connection, so the SafePointer has to turn
        // null first.
        const juce::Component::SafePointer<DetailView> before (console->getDetail());
        ((*console->getDetail()).*button)().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return before == nullptr; }));
        ASSERT_NE (console->getDetail(), nullptr);
        EXPECT_EQ (&console->getDetail()->getConnection(), a);
    }
}

TEST_F (Detail, TheViewGoesWithItsInstanceAndPostedCallsFindingThingsGoneDoNothing)
{
    auto* a = join ("a", 1);
    auto* b = join ("b", 2);
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 2; }));

    // The neighbour goes before the posted call runs: the view stays where it was.
    console->openDetail (*a);
    console->openNeighbour (*a, +1);
    // Called directly, with no message loop in between, so the strip is gone by the time the
    // posted call to open it is delivered.
    b->connectionLost();
    desktest::pump (100);
    ASSERT_NE (console->getDetail(), nullptr);
    EXPECT_EQ (&console->getDetail()->getConnection(), a);

    // A connection that is no strip opens nothing.
    console->openNeighbour (*b, +1);
    console->openDetail (*b);
    desktest::pump (50);
    EXPECT_EQ (&console->getDetail()->getConnection(), a);

    // Its instance disconnects: the view closes with the next tick and the desk shows again.
    auto* other = join ("e", 5);
    peer (1).close();
    peer (0).close();
    ASSERT_TRUE (pumpUntil ([&] { return console->getDetail() == nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumConnections() == 1; }));
    ASSERT_EQ (console->getNumViews(), 1);
    EXPECT_EQ (&console->getView (0)->getConnection(), other);
    EXPECT_TRUE (drawnIn (*console->getView (0), *console));

    // The desk goes before posted calls run.
    auto* c = join ("c", 3);
    console->openDetail (*c);
    // This call and the next are still waiting in the queue when the desk is destroyed. The last
    // pump delivers them, and they have to notice that their desk is gone.
    console->openNeighbour (*c, -1);
    console->closeDetail();
    peers.clear();
    console.reset();
    desktest::pump (50);
}

TEST_F (Detail, ViewsOfRealInstances)
{
    RealInstances real (port);
    auto& strip = real.strip;
    auto& bus = real.bus;
    ASSERT_TRUE (pumpUntil ([&] { return console->getStrips().size() == 1 && console->getMaster() != nullptr; }, 5000));

    // The master comes second, so its view is the one left open after the loop; the end of the
    // test depends on that.
    for (auto* c : { console->getStrips()[0], console->getMaster() })
    {
        console->openDetail (*c);
        auto* detail = console->getDetail();
        ASSERT_NE (detail, nullptr);
        desktest::pump (200);
        auto& local = detail->getMirror().getProcessor();
        const int fader = indexOf ("fader", c->isMaster);
        auto* remote = c->isMaster ? (juce::AudioProcessor*) &bus : &strip;
        remote->getParameters()[fader]->setValueNotifyingHost (0.4f);
        // No tick is called by hand here: the value has to come through the view's own timer while
        // the message loop runs.
        ASSERT_TRUE (pumpUntil ([&] { return std::abs (local.getParameters()[fader]->getValue() - 0.4f) < 1.0e-6f; }));

        // While the view is open the instance hears nothing but what the user does.
        local.getParameters()[fader]->setValueNotifyingHost (0.6f);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (remote->getParameters()[fader]->getValue() - 0.6f) < 1.0e-6f; }));
    }

    // The instance goes: so does its view, with the next tick.
    real.busLink.reset();
    ASSERT_TRUE (pumpUntil ([&] { return console->getDetail() == nullptr; }, 3000));
}

//==============================================================================
namespace
{
/** A rail object of the test's own, removed again: a mix bus that plays on it owns it,
    and no other test may hear its sag. */
struct OwnRail
{
    // Clears away an object of the same name that an earlier, broken-off run may have left; if
    // there is none, the call just fails and nothing is lost. Unlinking again at the end removes
    // the name, while mappings still open stay usable until they are closed.
    OwnRail()  { ::shm_unlink (name.c_str()); }
    ~OwnRail() { ::shm_unlink (name.c_str()); }
    const char* c_str() const { return name.c_str(); }

    // The process id keeps test programs that run at the same time on separate rails.
    std::string name = "/kqc52.detailrail." + std::to_string (::getpid());
};

// Finds a preset by its name, compared as UTF-8, so that the tests need not depend on its place in
// the table. Gives -1 if no preset has the name.
int presetIndex (const char* name)
{
    for (size_t i = 0; i < kPresets.size(); ++i)
        if (juce::String (juce::CharPointer_UTF8 (kPresets[i].name)) == juce::CharPointer_UTF8 (name))
            return (int) i;
    return -1;
}

/** Plays blocks of a loud sine through the processor. */
void play (juce::AudioProcessor& p, int blocks)
{
    // Sized for the larger of inputs and outputs, because processBlock reads its input from and
    // writes its output to the same buffer.
    juce::AudioBuffer<float> buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // Filled anew for each block, since the last one was overwritten with output. The sample
        // number b * 512 + i lets the sine run on across blocks of one call: block 1 starts at
        // sample 512.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, 0.9f * (float) std::sin (0.05 * (b * 512 + i)));
        p.processBlock (buffer, midi);
    }
}

/** The panel's pixels in an area of its own units. */
juce::Image pixelsOf (juce::Component& panel, juce::Rectangle<int> area)
{
    // The whole panel is painted first and then cut, so the area can be given in the panel's own
    // units, free of the scale the detail view applies to it.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
    return image.getClippedImage (area);
}

// Compares over the size of the first image, so both must cover the same area.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}
} // namespace

TEST_F (Detail, ViewsShowTheRailOwnerChannelCountAndProgramOfTheirInstances)
{
    OwnRail rail;
    TRProcessor strip { rail.c_str() };
    MBProcessor bus { rail.c_str() };
    const int kick = presetIndex ("Cassa (EQ)");
    // Refuses 0 as well as -1: the program has to be one other than the first in the table.
    ASSERT_GT (kick, 0);
    strip.setCurrentProgram (kick);
    paramOf (bus, "sag")->setValueNotifyingHost (1.0f);
    ConsoleLink stripLink (strip, port), busLink (bus, port);

    // Two more strips on the desk than on the rail: the desk counts three, the rail one.
    join ("x", 7);
    join ("y", 8);
    ASSERT_TRUE (pumpUntil ([&] { return console->getStrips().size() == 3 && console->getMaster() != nullptr
                                         && bus.consoleCount.load() == 3; }, 5000));
    // Three strips are on the desk, so the real one is looked up by its console id, not by
    // position.
    ClientConnection* sc = nullptr;
    for (auto* c : console->getStrips())
        if (c->id == strip.getConsoleId())
            sc = c;
    ASSERT_NE (sc, nullptr);
    auto& mc = *console->getMaster();

    // The instances play: the strip loads the rail, the bus owns it and sags it.
    strip.prepareToPlay (48000.0, 512);
    bus.prepareToPlay (48000.0, 512);
    // The two take turns block by block, so the bus meets the strip's load on the rail as it runs.
    // 40 blocks of 512 samples are about 0.43 s at 48 kHz.
    for (int b = 0; b < 40; ++b)
    {
        play (strip, 1);
        play (bus, 1);
    }
    // The instances' own panels, ticked once, are the reference for what the desk's views must
    // show.
    MBPanel busPanel (bus);
    StripPanel stripPanel (strip);
    busPanel.tick();
    stripPanel.tick();
    // These checks make the comparison mean something: without an owner, a strip on the rail and a
    // visible sag, two panels showing nothing would also agree.
    ASSERT_TRUE (busPanel.railOwner);
    ASSERT_EQ (busPanel.railStrips, 1);
    ASSERT_GE (busPanel.railSagDb, 0.05f);
    ASSERT_FALSE (stripPanel.eqGraph.presetName.isEmpty());

    // Owner and program reach the desk in the instances' reports, so both must have arrived before
    // the views are ticked.
    ASSERT_TRUE (pumpUntil ([&] { return mc.railOwner == 1 && sc->program == kick; }));
    // Made directly, not through openDetail, so that the rail's name can be given: the local
    // processors must read the same rail as the instances.
    DetailView busView (*console, mc, true, rail.c_str());
    DetailView stripView (*console, *sc, false, rail.c_str());
    busView.timerCallback();
    stripView.timerCallback();

    auto& shownBus = *dynamic_cast<MBPanel*> (busView.getPanel());
    EXPECT_EQ (shownBus.railOwner, busPanel.railOwner);
    EXPECT_EQ (shownBus.otherMaster, busPanel.otherMaster);
    EXPECT_EQ (shownBus.railStrips, busPanel.railStrips);
    EXPECT_EQ (shownBus.channels, busPanel.channels);
    EXPECT_NEAR (shownBus.railSagDb, busPanel.railSagDb, 1.0e-6f);
    // One strip, not three: this line counts those on the rail, while the desk's own count
    // includes the two scripted peers.
    EXPECT_EQ (mbtext::railFirst (shownBus.otherMaster, shownBus.railOwner, shownBus.railStrips), "Master: 1 canali");
    EXPECT_EQ (mbtext::railSecond (shownBus.otherMaster, shownBus.railSagDb),
               mbtext::railSecond (busPanel.otherMaster, busPanel.railSagDb));

    // Drawn: the rail box and the summing lines, pixel for pixel as the instance's own.
    for (auto area : { juce::Rectangle<int> (454, 598, 212, 34), juce::Rectangle<int> (274, 430, 380, 60) })
        EXPECT_EQ (differingPixels (pixelsOf (shownBus, area), pixelsOf (busPanel, area)), 0) << area.toString();

    auto& shownStrip = *dynamic_cast<StripPanel*> (stripView.getPanel());
    EXPECT_EQ (shownStrip.shownProgram, kick);
    EXPECT_EQ (shownStrip.eqGraph.presetName, stripPanel.eqGraph.presetName);
    for (int b = 0; b < 4; ++b)
    {
        // The graph's upper and lower values for its four bands are compared one by one, as the
        // name of the preset alone would not show that they came with it.
        EXPECT_EQ (shownStrip.eqGraph.bandMax[b], stripPanel.eqGraph.bandMax[b]) << b;
        EXPECT_EQ (shownStrip.eqGraph.bandMin[b], stripPanel.eqGraph.bandMin[b]) << b;
    }
    EXPECT_EQ (stripui::railText (shownStrip.railLive, shownStrip.railSagDb, shownStrip.railDriveDb),
               stripui::railText (stripPanel.railLive, stripPanel.railSagDb, stripPanel.railDriveDb));
}

TEST_F (Detail, MetersSayWhoOwnsTheRailAndTheProgramAndOlderInstancesAreShownAsBefore)
{
    const auto [s, m] = joinStripAndMaster();
    ASSERT_TRUE (s != nullptr && m != nullptr);
    Mirror strip (*s, false), bus (*m, true);
    const int kick = presetIndex ("Cassa (EQ)");

    // One message field and what the connection must hold after it. For the owner, 1 is yes, 0 is
    // no and -1 is not said; for the program, -1 is not said.
    struct Case { const char* field; juce::var value; int owner; int program; };
    // Numbers are taken in any form: 1 counts as true and 2.0 as program 2. Text is not, so "x"
    // and "7" give -1, as does the negative -3. The huge 1.0e12 is held at the largest int instead
    // of overflowing. The case without a field comes after others that set the owner, and shows
    // that a value is not carried over from an earlier message.
    const Case cases[] {
        { "owner", true, 1, -1 },     { "owner", false, 0, -1 },     { "owner", 1, 1, -1 },
        { "owner", "x", -1, -1 },     { nullptr, {}, -1, -1 },
        { "program", kick, -1, kick }, { "program", 2.0, -1, 2 },    { "program", -3, -1, -1 },
        { "program", "7", -1, -1 },   { "program", 1.0e12, -1, std::numeric_limits<int>::max() },
    };

    int seen = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.field != nullptr ? c.field : "none") + " " + c.value.toString());
        for (auto [p, connection] : { std::pair<DeskPeer*, ClientConnection*> { &peer (0), s }, { &peer (1), m } })
        {
            juce::ValueTree meters ("meters");
            // Each message gets a number of its own as its reduction, so the wait below ends with
            // this message and not with an earlier one.
            meters.setProperty ("gr", ++seen, nullptr);
            if (c.field != nullptr)
                meters.setProperty (c.field, c.value, nullptr);
            ASSERT_TRUE (p->send (meters));
            ASSERT_TRUE (pumpUntil ([&] { return connection->grLevel == (float) seen; }));
            EXPECT_EQ (connection->railOwner, c.owner);
            EXPECT_EQ (connection->program, c.program);
        }

        // Only what an instance says reaches the mirror; the rest stays as an older desk had it.
        const int before = strip.getStripProcessor()->getCurrentProgram();
        strip.pull();
        bus.pull();
        // The mirror's flag knows just yes and no, so "not said" (-1) reads as not the owner, the
        // same as 0. A program beyond the table is held at its last entry, which is where the
        // largest int ends up.
        EXPECT_EQ (bus.getMasterProcessor()->rail.isOwner.load(), c.owner == 1);
        EXPECT_EQ (strip.getStripProcessor()->getCurrentProgram(),
                   c.program >= 0 ? juce::jlimit (0, (int) kPresets.size() - 1, c.program) : before);
    }
}

namespace
{
    // Looks among the direct children alone and gives null if none has the id.
    juce::Component* findChildWithID (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
            if (child->getComponentID() == id)
                return child;
        return nullptr;
    }
}

TEST_F (Detail, TheDeskAndItsDetailViewShowTooltipsAndTheMenuInTheDesksLook)
{
    auto* a = join ("a", 1);
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 1; }));
    ASSERT_EQ (hover::tooltipWindowsOf (*console).size(), 1u);

    auto* regen = findChildWithID (*console, "regen");
    ASSERT_NE (regen, nullptr);
    auto* tip = hover::tipShownOver (*console, *regen);
    ASSERT_NE (tip, nullptr);
    EXPECT_EQ (&tip->getLookAndFeel(), &console->getLookAndFeel());
    // Hidden again so that the later check proves it was shown anew over the detail view, not left
    // over from here.
    tip->hideTip();

    // The one tooltip window serves the detail view above the desk too.
    console->openDetail (*a);
    auto* panel = dynamic_cast<StripPanel*> (console->getDetail()->getPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_FALSE (tip->isVisible());
    // The same window as before, compared by address: a second one made for the view would fail
    // here.
    EXPECT_EQ (hover::tipShownOver (*console, panel->optionsButton), tip);

    auto* options = dynamic_cast<juce::Button*> (findChildWithID (*console, "options"));
    ASSERT_NE (options, nullptr);
    EXPECT_EQ (menus::lookOfMenuOpenedBy (*console, *options), &console->getLookAndFeel());
    console->removeFromDesktop();
}


// A peer's absurd meter values read as the meters pinned at the top of their scale: the desk's
// strip and the detail view paint exactly what a peak just over +6 dBFS and a VU reading just
// over +20 paint, not "600.0" or "+100000...". (Just over, so that the bars' fall of 0.9 dB per
// tick stays above the top as well.)
TEST_F (Detail, AbsurdMeterValuesReadAsMetersPinnedAtTheTopOfTheirScale)
{
    // About 2.23 as a linear peak. After one tick's fall the bar stands at 6.95 - 0.9 = 6.05 dB,
    // still above the top of the scale.
    const double overTop = std::pow (10.0, 6.95 / 20.0);

    for (const bool master : { false, true })
    {
        SCOPED_TRACE (master ? "master" : "strip");
        auto* c = join (master ? "m" : "s", 1, master ? "master" : "strip");
        ASSERT_NE (c, nullptr);
        auto& p = *peers.back();
        {
        console->openDetail (*c);
        auto* detail = console->getDetail();
        ASSERT_NE (detail, nullptr);
        // This view and the detail view refer to the connection, which goes when the peers are
        // cleared below. The inner block makes sure this one is destroyed before that.
        RemoteStrip view (*console, *c, master);

        const auto pictures = [&] (double peak, double vu)
        {
            // One message carries the strip's and the master's fields alike, so the same code
            // serves both rounds.
            juce::ValueTree meters ("meters");
            for (auto* id : { "in", "out", "pkL", "pkR" })
                meters.setProperty (id, peak, nullptr);
            meters.setProperty ("vuL", vu, nullptr);
            meters.setProperty ("vuR", vu, nullptr);
            EXPECT_TRUE (p.send (meters));
            // The values are compared as floats; 1.0e30 still fits in one, so the absurd reading
            // arrives as a finite number and is not mistaken for a failed wait.
            EXPECT_TRUE (pumpUntil ([&] { return c->outLevel == (float) peak && (! master || c->vuR == (float) vu); }));
            desktest::pump (150); // a few of the detail view's ticks
            view.refresh (master ? 0 : 1, 1);
            return std::make_pair (pixels::paintComponent (view, kqs::bg),
                                   pixels::paintComponent (*detail->getPanel(), kqs::bg));
        };

        // The plausible reading is painted first and the absurd one after it, on the same views,
        // so the meter values are what differs between the two pictures.
        const auto [pinnedDesk, pinnedPanel] = pictures (overTop, 20.5);
        const auto [absurdDesk, absurdPanel] = pictures (1.0e30, 1.0e30);

        const auto samePicture = [] (const juce::Image& a, const juce::Image& b)
        {
            // Stops at the first pixel that differs and names its place, which helps to find the
            // meter at fault.
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        return ::testing::AssertionFailure() << "differs at " << x << ", " << y;
            return ::testing::AssertionSuccess();
        };
        EXPECT_TRUE (samePicture (pinnedDesk, absurdDesk)) << "the desk's view";
        EXPECT_TRUE (samePicture (pinnedPanel, absurdPanel)) << "the detail view";
        }

        // Dropping the peers disconnects them. The next round must start with an empty desk and no
        // open view, so the wait covers strips, master and detail view together.
        peers.clear();
        ASSERT_TRUE (pumpUntil ([&] { return console->getDetail() == nullptr && console->getStrips().isEmpty()
                                             && console->getMaster() == nullptr; }, 3000));
    }
}
