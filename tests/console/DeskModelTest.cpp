// The desk model against real peers on loopback sockets: registration and
// order, identities, the master's count, solo-cut, the desk-wide buttons,
// loss and rebuild, and what the desk does with the values it is sent.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "console/RemoteStrip.h"
#include "tests/console/DeskFixture.h"

using desktest::DeskPeer;
using desktest::pumpUntil;

namespace
{
// Looks only at direct children and compares the whole text, so a button nested deeper is not
// found. With two equal texts the first child wins.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            if (b->getButtonText() == text)
                return b;
    return nullptr;
}

// The button must carry this text at the moment of the call, which matters for buttons that change
// their label when clicked.
void click (juce::Component& parent, const juce::String& text)
{
    auto* b = findButton (parent, text);
    // A fatal assertion leaves only this helper: the test that called it records the failure but
    // carries on with its next line.
    ASSERT_NE (b, nullptr) << text;
    b->triggerClick();
    // triggerClick() posts the click instead of running it, so nothing has happened until the
    // message loop has run.
    desktest::pump (30);
}

struct Desk : desktest::DeskFixture
{
    /** Connects a peer that says hello, and waits until the desk shows it. */
    DeskPeer& join (const juce::String& id, int seq, const juce::String& kind = "strip", const juce::String& name = {})
    {
        // Each peer lives on the heap, so the references that tests keep from earlier joins stay
        // valid while the vector grows.
        peers.push_back (std::make_unique<DeskPeer>());
        auto& p = *peers.back();
        EXPECT_TRUE (p.connect (port));
        EXPECT_TRUE (p.hello (id, seq, kind, name));
        // Taken before the wait, so the target is relative: with two strips registered, the wait
        // ends at three views.
        const int strips = console->getStrips().size();
        const bool hadMaster = console->getMaster() != nullptr;
        // For a second master, hadMaster makes the condition true on the first check and join
        // returns without running the message loop. The caller then has to wait for a sign of its
        // own that the desk has handled the hello. The result is not tested, so after a timeout it
        // is the caller's expectations that fail.
        pumpUntil ([&] {
            return kind == "master" ? (hadMaster || console->getMasterView() != nullptr)
                                    : console->getNumViews() == strips + 1;
        });
        return p;
    }

    // Searches the strips, not the master. The pointer belongs to the desk and is good only while
    // that connection is still registered.
    ClientConnection* connectionOf (const juce::String& id)
    {
        for (auto* c : console->getStrips())
            if (c->id == id)
                return c;
        return nullptr;
    }

    // Reads the ids from the views, left to right by index, so a test of the order covers what the
    // desk shows and not just its list of connections.
    juce::StringArray shownIds()
    {
        juce::StringArray ids;
        for (int i = 0; i < console->getNumViews(); ++i)
            ids.add (console->getView (i)->getConnection().id);
        return ids;
    }
};

// Wait for a "solocut" before calling this. Without one, last() gives an invalid tree, its
// property is void, and void converts to false, which looks the same as "not cut".
bool lastSolocut (DeskPeer& p)
{
    return (bool) p.last ("solocut")["v"];
}
} // namespace

TEST_F (Desk, OrdersStripsBySeqAndKeepsRegistrationOrderForEqualSeq)
{
    join ("a", 3);
    join ("b", 1);
    join ("c", 2);
    join ("d", 1);

    // "b" and "d" share seq 1 and stay in the order they joined, then "c" with 2 and "a" with 3.
    EXPECT_EQ (shownIds(), juce::StringArray ({ "b", "d", "c", "a" }));
    EXPECT_EQ (console->getStrips().size(), 4);

    // A later "hello" of a registered strip updates it without moving it.
    peers[0]->hello ("a", 0, "strip", "Basso");
    // The name is the sign that the second hello was handled. The order alone could not tell,
    // since it is meant to stay as it was, although seq 0 would put "a" first in a new sort.
    ASSERT_TRUE (pumpUntil ([&] { return connectionOf ("a") != nullptr && connectionOf ("a")->name == "Basso"; }));
    EXPECT_EQ (shownIds(), juce::StringArray ({ "b", "d", "c", "a" }));
}

TEST_F (Desk, DuplicateIdGetsOneFreshIdAndTheFirstKeepsItsOwn)
{
    auto& first = join ("same", 1);
    auto& second = join ("same", 2);

    ASSERT_TRUE (second.waitFor ("newid"));
    const auto fresh = second.last ("newid")["id"].toString();
    EXPECT_EQ (fresh.length(), 32);
    EXPECT_TRUE (fresh.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (second.received ("newid").size(), 1u);
    EXPECT_TRUE (first.received ("newid").empty());

    // The desk must have renamed its own record as well as told the peer: the id read from the
    // wire has to find a connection, while "same" still finds one.
    EXPECT_NE (connectionOf ("same"), nullptr);
    EXPECT_NE (connectionOf (fresh), nullptr);
}

TEST_F (Desk, MasterGetsTheStripCountAndASecondMasterIsNotShown)
{
    join ("s1", 1);
    join ("s2", 2);
    auto& m1 = join ("m1", 1, "master");
    ASSERT_TRUE (m1.waitFor ("count"));
    EXPECT_EQ ((int) m1.last ("count")["n"], 2);
    EXPECT_TRUE (m1.received ("solocut").empty());

    // Each rebuild after a change of the connections tells the master again.
    join ("s3", 3);
    ASSERT_TRUE (pumpUntil ([&] { return (int) m1.last ("count")["n"] == 3; }));

    auto& m2 = join ("m2", 2, "master");
    // join() did not wait here because a master view already existed. The arrival of "count" shows
    // that the desk has taken the hello of m2, so the checks below are not made too early.
    ASSERT_TRUE (m2.waitFor ("count"));
    EXPECT_EQ (console->getMaster()->id, "m1");
    ASSERT_NE (console->getMasterView(), nullptr);
    EXPECT_EQ (console->getMasterView()->getConnection().id, "m1");

    // The first master goes: the second is not promoted until it says hello again.
    m1.close();
    ASSERT_TRUE (pumpUntil ([&] { return console->getMaster() == nullptr && console->getMasterView() == nullptr; }));
    // That something does not happen cannot be waited for, so the loop runs a little longer to
    // give a promotion the time to show up.
    desktest::pump (100);
    EXPECT_EQ (console->getMaster(), nullptr);

    m2.hello ("m2", 2, "master");
    ASSERT_TRUE (pumpUntil ([&] { return console->getMasterView() != nullptr; }));
    EXPECT_EQ (console->getMaster()->id, "m2");
}

TEST_F (Desk, SoloCutsEveryOtherStripAndSoloOffClearsAll)
{
    auto& a = join ("a", 1);
    auto& b = join ("b", 2);
    auto& c = join ("c", 3);
    auto& m = join ("m", 1, "master");

    // waitFor() is satisfied by a message that is already in the inbox, so the inboxes are emptied
    // to count only what the click causes.
    for (auto& p : peers) p->clear();
    // View 1 is strip "b", the one with seq 2. Its own "solocut" must be false, and that of "a"
    // and "c" true.
    click (*console->getView (1), "S");
    ASSERT_TRUE (a.waitFor ("solocut"));
    ASSERT_TRUE (b.waitFor ("solocut"));
    ASSERT_TRUE (c.waitFor ("solocut"));
    EXPECT_TRUE (lastSolocut (a));
    EXPECT_FALSE (lastSolocut (b));
    EXPECT_TRUE (lastSolocut (c));

    // A strip that joins while another is soloed is cut at once.
    auto& d = join ("d", 4);
    ASSERT_TRUE (d.waitFor ("solocut"));
    EXPECT_TRUE (lastSolocut (d));

    for (auto& p : peers) p->clear();
    click (*console, "Solo off");
    for (auto* p : { &a, &b, &c, &d })
    {
        ASSERT_TRUE (p->waitFor ("solocut"));
        EXPECT_FALSE (lastSolocut (*p));
    }
    EXPECT_TRUE (m.received ("solocut").empty());
}

TEST_F (Desk, QualityReachesEveryStripAndTheMasterAndReseedOnlyTheStrips)
{
    auto& a = join ("a", 1);
    auto& b = join ("b", 2);
    auto& m = join ("m", 1, "master");
    // The pointer is kept because the click changes the label: a search for the old text would no
    // longer find the button.
    auto* quality = findButton (*console, "Oversampling 2x");
    ASSERT_NE (quality, nullptr);

    click (*console, "Oversampling 2x");
    for (auto* p : { &a, &b, &m })
    {
        ASSERT_TRUE (p->waitFor ("set"));
        const auto set = p->last ("set");
        EXPECT_EQ ((double) set["quality"], 1.0);
        // A change made in one click carries "g" in the "set" itself. The fader leaves it out and
        // sends "gesture" messages around its sets instead.
        EXPECT_TRUE ((bool) set["g"]);
    }
    // The label names the present state, not what a click will do: clicking "Oversampling 2x"
    // sends 1.0 and the button then reads 4x, and clicking that sends 0.0.
    EXPECT_EQ (quality->getButtonText(), "Oversampling 4x");
    EXPECT_TRUE (quality->getToggleState());

    for (auto& p : peers) p->clear();
    click (*console, "Oversampling 4x");
    ASSERT_TRUE (m.waitFor ("set"));
    EXPECT_EQ ((double) m.last ("set")["quality"], 0.0);
    EXPECT_EQ (quality->getButtonText(), "Oversampling 2x");

    click (*console, "Rimescola semi");
    ASSERT_TRUE (a.waitFor ("regen"));
    ASSERT_TRUE (b.waitFor ("regen"));
    desktest::pump (100);
    EXPECT_TRUE (m.received ("regen").empty());
}

TEST_F (Desk, StripControlsSendSetAndGestureAndADragCutShortIsEnded)
{
    auto& a = join ("a", 1);
    auto* view = console->getView (0);
    // An index into the id list is also the index into a connection's values. idsOf (false) is the
    // list for strips, idsOf (true) the one for the mix bus.
    const int comp = console->idsOf (false).indexOf ("c_on");
    ASSERT_GE (comp, 0);

    click (*view, "COMP");
    ASSERT_TRUE (a.waitFor ("set"));
    EXPECT_EQ ((double) a.last ("set")["c_on"], 1.0);
    EXPECT_TRUE ((bool) a.last ("set")["g"]);
    // The peer never sends "params" in this test, so the new value can only come from the desk,
    // which updates its own copy when it sends.
    EXPECT_EQ (view->getConnection().values[(size_t) comp], 1.0f);

    // A double click on the fader nests JUCE's drag notifications inside the
    // click's own: the wire still carries one begin, the sets, then one end.
    a.clear();
    auto& fader = view->getFader();
    // Starting away from 0.0 without a notification makes the double click's return to 0.0 a real
    // change, and puts no "set" on the wire beforehand.
    fader.setValue (-30.0, juce::dontSendNotification);
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = fader.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // The events go straight to the slider's handlers, without a window, so the test decides the
    // exact nesting of press, double click and release.
    auto event = [&] (juce::ModifierKeys mods, int clicks)
    {
        return juce::MouseEvent (mouse, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &fader, &fader, now, at, now, clicks, false);
    };
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    fader.mouseDown (event (down, 1));
    fader.mouseUp (event ({}, 1));
    fader.mouseDown (event (down, 2));
    fader.mouseDoubleClick (event (down, 2));
    fader.mouseUp (event ({}, 2));
    EXPECT_DOUBLE_EQ (fader.getValue(), 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return a.received ("gesture").size() >= 4; }));
    // Four gestures are the two begins and two ends expected. The extra time lets a surplus
    // message arrive, which the order below would then reveal.
    desktest::pump (50);
    juce::StringArray order;   // a run of "set" counts once
    for (auto& m : a.received())
    {
        const juce::String what = m.hasType ("gesture") ? ((bool) m["begin"] ? "begin" : "end") : m.getType().toString();
        // On an empty StringArray the index is -1 and gives an empty string, so a leading "set"
        // needs no special case. "begin set set end" becomes "begin set end".
        if (what != "set" || order[order.size() - 1] != "set")
            order.add (what);
    }
    EXPECT_EQ (order.joinIntoString (" "), juce::String ("begin set end begin set end"));
    const auto* law = console->paramsOf (false)[(size_t) console->idsOf (false).indexOf ("fader")];
    EXPECT_NEAR ((double) a.last ("set")["fader"], law->convertTo0to1 (0.0f), 1.0e-6);

    // The fader sends without "g" and frames its drag with gestures.
    a.clear();
    // The drag is started and never ended, so the gesture is still open when the rebuild below
    // deletes the view. From that join on, view and fader must not be used.
    fader.onDragStart();
    fader.setValue (-12.0, juce::sendNotificationSync);
    ASSERT_TRUE (a.waitFor ("set"));
    EXPECT_FALSE (a.last ("set").hasProperty ("g"));
    EXPECT_NEAR ((double) a.last ("set")["fader"], 0.5, 1.0e-3);
    ASSERT_TRUE (a.waitFor ("gesture"));
    EXPECT_TRUE ((bool) a.last ("gesture")["begin"]);

    // A rebuild deletes the view mid-drag: the instance is not left in its gesture.
    a.clear();
    join ("b", 2);
    ASSERT_TRUE (a.waitFor ("gesture"));
    EXPECT_EQ (a.last ("gesture")["id"].toString(), "fader");
    EXPECT_FALSE ((bool) a.last ("gesture")["begin"]);
}

TEST_F (Desk, LostConnectionsLeaveTheDeskAndArePurgedOnTheNextTick)
{
    join ("a", 1);
    join ("b", 2);
    join ("c", 3);
    join ("m", 1, "master");

    // One that closes before saying anything is purged as well.
    DeskPeer silent;
    ASSERT_TRUE (silent.connect (port));
    // Five are the four joined peers plus the silent one: a connection counts from the moment it
    // is accepted, while a view needs a hello.
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumConnections() == 5; }));
    silent.close();

    peers[1]->close();
    // The silent peer and "b" are both gone, which leaves "a", "c" and the master: three
    // connections but only two strip views.
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 2 && console->getNumConnections() == 3; }));
    EXPECT_EQ (shownIds(), juce::StringArray ({ "a", "c" }));
    EXPECT_EQ (console->getView (1)->getConnection().id, "c");

    peers[3]->close();
    ASSERT_TRUE (pumpUntil ([&] { return console->getMasterView() == nullptr && console->getNumConnections() == 2; }));
    EXPECT_EQ (console->getMaster(), nullptr);

    // The remaining strips still answer.
    peers[0]->clear();
    click (*console, "Solo off");
    EXPECT_TRUE (peers[0]->waitFor ("solocut"));
}

TEST_F (Desk, ValuesAndMetersAreTakenByNameBoundedAndChecked)
{
    auto& a = join ("a", 1);
    auto* c = connectionOf ("a");
    ASSERT_NE (c, nullptr);
    const auto& ids = console->idsOf (false);
    const int fader = ids.indexOf ("fader"), trim = ids.indexOf ("trim"), lg = ids.indexOf ("lg");
    ASSERT_GE (fader, 0); ASSERT_GE (trim, 0); ASSERT_GE (lg, 0);
    const auto before = c->values;

    // One value per case: 0.5 is stored as it is, NaN leaves the old value, 7.5 is bounded to 1.0,
    // and an unknown name adds no entry to the values.
    juce::ValueTree params ("params");
    params.setProperty ("fader", 0.5, nullptr);
    params.setProperty ("trim", std::numeric_limits<double>::quiet_NaN(), nullptr);
    params.setProperty ("lg", 7.5, nullptr);
    params.setProperty ("nosuchparam", 0.3, nullptr);
    params.setProperty ("m_in", 0.3, nullptr);
    a.send (params);

    juce::ValueTree meters ("meters");
    meters.setProperty ("in", 0.5, nullptr);
    meters.setProperty ("out", std::numeric_limits<double>::infinity(), nullptr);
    meters.setProperty ("gr", 3.0, nullptr);
    a.send (meters);

    // "gr" travels in the second message on the same socket, so once it shows, the "params" sent
    // before it have been handled too.
    ASSERT_TRUE (pumpUntil ([&] { return c->grLevel == 3.0f; }));
    EXPECT_FLOAT_EQ (c->values[(size_t) fader], 0.5f);
    EXPECT_EQ (c->values[(size_t) trim], before[(size_t) trim]);
    EXPECT_EQ (c->values[(size_t) lg], 1.0f);
    EXPECT_EQ (c->values.size(), (size_t) ids.size());
    EXPECT_EQ (c->inLevel, 0.5f);
    EXPECT_EQ (c->outLevel, 0.0f);
    EXPECT_EQ (c->vuL, -60.0f);

    // "meters" that stop parsing after their first fields change nothing.
    juce::ValueTree brokenMeters ("meters");
    brokenMeters.setProperty ("in", 0.9, nullptr);
    brokenMeters.setProperty ("gr", 9.0, nullptr);
    brokenMeters.appendChild (juce::ValueTree ("child"), nullptr);
    a.send (brokenMeters);
    // A dropped message leaves nothing to wait for, so a valid one is sent behind it. When 0.25
    // arrives, the desk has read past the broken one and the connection is still open.
    juce::ValueTree later ("params");
    later.setProperty ("lg", 0.25, nullptr);
    a.send (later);
    ASSERT_TRUE (pumpUntil ([&] { return c->values[(size_t) lg] == 0.25f; }));
    EXPECT_EQ (c->inLevel, 0.5f);
    EXPECT_EQ (c->grLevel, 3.0f);

    a.hello ("a", 1, "strip", juce::String::repeatedString ("x", 1000));
    // The peer joined without a name, so any text here comes from the long one.
    ASSERT_TRUE (pumpUntil ([&] { return c->name.isNotEmpty(); }));
    EXPECT_EQ (c->name.length(), ClientConnection::maxNameLength);
    EXPECT_NEAR (console->getView (0)->value ("fader"), -12.0f, 0.1f);

    // The kind is fixed by the first "hello": switching it closes the connection.
    a.hello ("a", 1, "master");
    // After this the desk drops the connection, so c must not be read again.
    ASSERT_TRUE (a.waitForClose());
    ASSERT_TRUE (pumpUntil ([&] { return console->getNumViews() == 0 && console->getMaster() == nullptr; }));
}

// Instances send "meters" on timers of their own, so they come one by one; the desk's tick
// takes what its reader has read. Here the message loop does not run, so only the tick can
// deliver: each tick shows every level that arrived before it, each strip its own, whatever
// the others sent alongside.
TEST_F (Desk, EachTickShowsWhatEveryInstanceSentBeforeIt)
{
    constexpr int count = 8;
    std::vector<ClientConnection*> strips;

    for (int i = 0; i < count; ++i)
    {
        join ("m" + juce::String (i), i + 1);
        strips.push_back (connectionOf ("m" + juce::String (i)));
        ASSERT_NE (strips.back(), nullptr);
    }

    // From here on the test must not pump: the direct calls of timerCallback() below are the only
    // ticks.
    console->stopTimer();

    // No two pairs of round and strip give the same level: strips are 0.05 apart and rounds add at
    // most 0.02, from 0.05 for the first to 0.42 for the last. A level left from an earlier round
    // or taken from another strip therefore fails the comparison.
    auto level = [] (int round, int strip) { return 0.05f * (float) (1 + strip) + 0.01f * (float) round; };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);

        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree m ("meters");
            m.setProperty ("in", level (round, i), nullptr);
            m.setProperty ("out", level (round, i), nullptr);
            m.setProperty ("gr", (double) i, nullptr);
            ASSERT_TRUE (peers[(size_t) i]->send (m));
            juce::Thread::sleep (1);
        }

        auto shown = [&]
        {
            for (int i = 0; i < count; ++i)
                if (strips[(size_t) i]->outLevel != level (round, i) || strips[(size_t) i]->grLevel != (float) i)
                    return false;
            return true;
        };

        bool allShown = false;
        // Bytes still have to cross the socket and be read by another thread, so the tick is
        // repeated until all strips match at once. The limit matters only on failure.
        for (int t = 0; t < 3000 && ! allShown; ++t)
        {
            juce::Thread::sleep (1);
            console->timerCallback();
            allShown = shown();
        }

        EXPECT_TRUE (allShown);
    }
}

TEST_F (Desk, LayoutScalesStripsToTheWindowHeight)
{
    join ("a", 1);
    // Asked of a viewport because the thickness comes from the look and feel and is not a fixed
    // number.
    const int bar = juce::Viewport().getScrollBarThickness();
    console->setSize (1300, 470 + 56 + 16 + bar);
    EXPECT_FLOAT_EQ (console->getDeskScale(), 1.0f);
    // Heights far above and far below the one for scale 1.0 stop at the two limits, 1.35 and 0.6.
    console->setSize (1300, 3000);
    EXPECT_FLOAT_EQ (console->getDeskScale(), 1.35f);
    console->setSize (1300, 200);
    EXPECT_FLOAT_EQ (console->getDeskScale(), 0.6f);
}

TEST_F (Desk, StatusLineAndBusyPort)
{
    EXPECT_EQ (console->statusText(),
               "0 / 48 canali  -  metti KQ-Console 52 Mix Bus sul master  -  clic su una strip per aprire il canale");
    join ("m", 1, "master");
    EXPECT_TRUE (console->statusText().contains ("  -  Mix Bus collegato"));

    // A second desk on the same port does not listen and says so.
    Console second (port);
    EXPECT_FALSE (second.startListening());
    EXPECT_EQ (second.statusText(), "Porta " + juce::String (port) + " occupata: c'e' gia' un'altra KQ-Console 52 aperta?");

    second.setSize (800, 600);
    // Painting into an image runs the paint code of a desk that never got its port.
    auto image = second.createComponentSnapshot (second.getLocalBounds());
    EXPECT_TRUE (image.isValid());
}

TEST_F (Desk, ReadoutsAndTheMasterChannelLine)
{
    // The edges of the rounding: -89.95 already reads "-inf" while -89.8 is a number, and values
    // that round to zero lose their sign, so -0.04 gives "0.0" and not "-0.0".
    const std::vector<std::pair<double, juce::String>> faders {
        { -90.0, "-inf" }, { -89.95, "-inf" }, { -89.8, "-89.8" }, { 0.02, "0.0" }, { -0.04, "0.0" },
        { 3.46, "+3.5" }, { -12.34, "-12.3" }, { 10.0, "+10.0" } };
    for (const auto& [v, text] : faders)
        EXPECT_EQ (RemoteStrip::faderText (v), text) << v;

    auto& m = join ("m", 1, "master");
    ASSERT_NE (console->getMasterView(), nullptr);
    desktest::pump (80);
    EXPECT_EQ (console->getMasterView()->channelCountText(), "24 canali, rumore on");

    for (int i = 0; i < 5; ++i)
        join ("s" + juce::String (i), i + 1);
    desktest::pump (80);
    EXPECT_EQ (console->getMasterView()->channelCountText(), "5 canali, rumore on");

    // A fixed channel count on the mix bus wins; noise off drops the remark.
    juce::ValueTree params ("params");
    // Parameters travel normalised to 0..1, so 8 channels out of 48 are sent as 8/48.
    params.setProperty ("chans", 8.0 / 48.0, nullptr);
    params.setProperty ("noise", 0.0, nullptr);
    m.send (params);
    EXPECT_TRUE (pumpUntil ([&] { return console->getMasterView()->channelCountText() == "8 canali"; }));
}

TEST_F (Desk, TheWheelOverADeskFaderScrollsTheDeskAndMovesNoFader)
{
    join ("m", 1, "master");
    // Enough strips to make the desk wider than its window. Without a scroll bar the wheel would
    // have nothing to move, hence the check below.
    for (int i = 0; i < 24; ++i)
        join ("s" + juce::String (i), i + 1);

    juce::Viewport* viewport = nullptr;
    for (auto* child : console->getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;
    ASSERT_NE (viewport, nullptr);
    ASSERT_TRUE (viewport->getHorizontalScrollBar().isVisible());

    // The wheel goes through the window's own dispatch, which finds the fader under the point.
    console->addToDesktop (0);
    console->setVisible (true);
    auto* window = console->getPeer();
    ASSERT_NE (window, nullptr);
    desktest::pump (50);
    for (auto& p : peers)
        p->clear();

    // Entry i belongs to view i, and the master's value is added last, so faders.back() is the
    // master's.
    std::vector<double> faders;
    for (int i = 0; i < console->getNumViews(); ++i)
        faders.push_back (console->getView (i)->getFader().getValue());
    faders.push_back (console->getMasterView()->getFader().getValue());

    const juce::MouseWheelDetails notch { 0.0f, -1.0f, false, false, false };
    auto time = juce::Time::currentTimeMillis();
    auto wheelOver = [&] (juce::Slider& fader)
    {
        // Refuses to send the wheel unless the fader is the topmost component at that point.
        // Otherwise the test could pass with the wheel landing somewhere else.
        const auto at = console->getLocalPoint (&fader, fader.getLocalBounds().getCentre());
        if (console->getComponentAt (at) != &fader)
            return false;
        window->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), time += 100, notch);
        return true;
    };

    // Each notch over the second strip in sight.
    int scrolled = viewport->getViewPositionX();
    for (int n = 0; n < 4; ++n)
    {
        // Each notch moves the strips, so the one to use is searched for again. A fader scrolled
        // out to the left has its corner outside the desk, where getComponentAt() gives nullptr,
        // and is not counted.
        int inSight = 0;
        for (int i = 0; i < console->getNumViews() && inSight < 2; ++i)
        {
            auto& fader = console->getView (i)->getFader();
            if (console->getComponentAt (console->getLocalPoint (&fader, juce::Point<int>())) != nullptr && ++inSight == 2)
            {
                ASSERT_TRUE (wheelOver (fader)) << i;
            }
        }
        ASSERT_EQ (inSight, 2);
        // Compared with the position after the previous notch, so every single notch has to
        // scroll, not just the four together.
        EXPECT_GT (viewport->getViewPositionX(), scrolled) << n;
        scrolled = viewport->getViewPositionX();
    }
    ASSERT_TRUE (wheelOver (console->getMasterView()->getFader()));
    // Leaves time for a stray "set" or "gesture" to reach the peers before their inboxes are
    // checked for being empty.
    desktest::pump (150);

    for (int i = 0; i < console->getNumViews(); ++i)
        EXPECT_EQ (console->getView (i)->getFader().getValue(), faders[(size_t) i]) << i;
    EXPECT_EQ (console->getMasterView()->getFader().getValue(), faders.back());
    for (auto& p : peers)
    {
        EXPECT_TRUE (p->received ("set").empty());
        EXPECT_TRUE (p->received ("gesture").empty());
    }
}
