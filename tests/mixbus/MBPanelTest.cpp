/*
 * Checks the mix bus panel against a bus that processes no audio: the tests write parameters,
 * meter atomics and the shared rail header by hand, then call tick(), which copies them into the
 * panel's fields and asks for repaints. Results are read from those fields, from the text
 * functions, or from pixels of the panel painted into an image. A reading set on the bus does not
 * reach the panel's fields before the next tick. The palette is global, so the fixture resets it
 * around each of its tests.
 */
#include <functional>
#include "MixBusTestUtil.h"
#include "common/GestureRecorder.h"
#include "common/RepaintRecorder.h"
#include "common/Pixels.h"
#include "common/OpenMenu.h"
#include "common/TypeInto.h"
#include "mixbus/MBPanel.h"
#include "mixbus/MBPanelTexts.h"

using namespace mbtest;

namespace
{
    /** A mix bus on a rail of its own (not prepared: the console's mirrors are not either),
        its panel, and the palette of a fresh process. */
    struct PanelFixture : ::testing::Test
    {
        // The members are built before this body runs, so the panel is constructed under the
        // palette that was in force until then. The same reset in the destructor is what hands the
        // next test a known palette.
        PanelFixture() { kqs::mono = false; kqs::applyTheme (true); }
        ~PanelFixture() override { kqs::mono = false; kqs::applyTheme (true); }

        // Paints the whole panel on every call, so it shows the state of the moment. Tests that
        // look at many pixels paint once and keep the image.
        juce::Colour pixel (int x, int y) { return pixels::paintComponent (panel, kqs::bg).getPixelAt (x, y); }

        // The order of these three matters: the bus needs the rail's name and the panel refers to
        // the bus, and they are destroyed in reverse.
        TestRail rail;
        MBProcessor bus { rail.c_str() };
        MBPanel panel { bus };
    };

    // Runs the message loop for 20 ms, so that posted messages, such as those from triggerClick(),
    // are delivered before a test goes on.
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
}

TEST_F (PanelFixture, BuildsEveryControlOnItsParameter)
{
    EXPECT_EQ (panel.getWidth(), 900);
    EXPECT_EQ (panel.getHeight(), 650);
    EXPECT_EQ (panel.bars.size(), 10u);
    EXPECT_EQ (panel.pills.size(), 6u);
    // compGraph, 10 bars, 6 pills, 5 choice buttons, fader, options, two meters.
    EXPECT_EQ (panel.getNumChildComponents(), 1 + 10 + 6 + 5 + 1 + 1 + 2);
    // Child order is also drawing order: the graph lies at the very back and the right meter in
    // front.
    EXPECT_EQ (panel.getChildComponent (0), &panel.compGraph);
    EXPECT_EQ (panel.getChildComponent (panel.getNumChildComponents() - 1), &panel.meterR);

    for (auto& [id, bar] : panel.bars)
    {
        EXPECT_NE (bar->slider.param, nullptr) << id;
        // Compared in both directions: g_drive must have the flag and the other bars must not.
        EXPECT_EQ ((bool) bar->slider.getProperties()["bipolar"], id == "g_drive") << id;
    }

    for (auto& [id, pill] : panel.pills)
        EXPECT_EQ ((bool) pill->button.getProperties()["red"], id == "cut") << id;

    struct Default { const char* id; double value; };
    for (const auto& d : { Default { "c_rat", 3.0 }, Default { "c_rel", 10.0 }, Default { "c_thr", 10.0 } })
        EXPECT_NEAR (panel.bars[d.id]->slider.getDoubleClickReturnValue(), d.value, 1e-6) << d.id;

    EXPECT_TRUE (panel.fader.isDoubleClickReturnEnabled());
    EXPECT_EQ (panel.fader.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (panel.bars["c_thr"]->slider.getBounds(), juce::Rectangle<int> (420, 104, 246, 34));
    EXPECT_EQ (panel.pills["cut"]->button.getBounds(), juce::Rectangle<int> (704, 600, 86, 24));
}

TEST_F (PanelFixture, ChoiceClicksSetTheirItemInsideOneGesture)
{
    // The value is the normalised one that a host sees. Three engines lie at 0, 0.5 and 1, two
    // qualities at 0 and 1.
    struct Click { juce::TextButton* button; const char* id; float value; };
    // Each engine click moves to a different item than the one before, so there is a change to
    // report. The last returns to engine 0, which the dimming check below needs.
    for (const auto& c : { Click { &panel.engineButtons[2], "ch_engine", 1.0f },
                           Click { &panel.engineButtons[1], "ch_engine", 0.5f },
                           Click { &panel.qualityButtons[1], "quality", 1.0f },
                           Click { &panel.engineButtons[0], "ch_engine", 0.0f } })
    {
        auto* p = bus.parameters.getParameter (c.id);
        GestureRecorder recorder;
        p->addListener (&recorder);
        c.button->triggerClick();
        // triggerClick() only posts the click; without this the recorder would be removed before
        // anything had happened.
        settle();
        // The recorder lives for one pass of the loop, while the parameter belongs to the bus, so
        // it must be detached here.
        p->removeListener (&recorder);
        EXPECT_EQ (recorder.events.joinIntoString (", "), "begin, value " + juce::String (c.value, 2) + ", end");
        // A click changes the parameter but not the button's light. That follows from the
        // parameter at the next tick, so a change made by the host lights the buttons in the same
        // way.
        EXPECT_FALSE (c.button->getToggleState()) << c.button->getButtonText();
    }

    // The next refresh lights the current items and dims the drive while the engine is off.
    panel.tick();
    EXPECT_TRUE (panel.engineButtons[0].getToggleState());
    EXPECT_FALSE (panel.engineButtons[2].getToggleState());
    EXPECT_TRUE (panel.qualityButtons[1].getToggleState());
    EXPECT_TRUE ((bool) panel.bars["ch_drive"]->slider.getProperties()["dim"]);

    // setParam takes the plain value, so 1 is the second item here, the one recorded as 0.5 above.
    setParam (bus, "ch_engine", 1.0f);
    panel.tick();
    EXPECT_FALSE ((bool) panel.bars["ch_drive"]->slider.getProperties()["dim"]);
    EXPECT_TRUE (panel.engineButtons[1].getToggleState());
}

TEST_F (PanelFixture, ThresholdTextShowsWhereThePullPutsIt)
{
    auto& thr = panel.bars["c_thr"]->slider;
    setParam (bus, "c_thr", 10.0f);
    settle();
    EXPECT_EQ (thr.getTextFromValue (thr.getValue()), "10.0 dBu");
    setParam (bus, "c_pull", 1.0f);
    // No tick in between: the text function looks at c_pull whenever it is asked. The pull lowers
    // the displayed threshold by 20 dB, from 10 to -10 dBu.
    EXPECT_EQ (thr.getTextFromValue (thr.getValue()), "-10.0 dBu");
    EXPECT_FLOAT_EQ (bus.parameters.getRawParameterValue ("c_thr")->load(), 10.0f) << "the parameter stays";
}

TEST (MixBusPanelTexts, Readouts)
{
    struct Summing { int chans, railStrips, consoleCount; const char* line; const char* noise; };
    // A chosen count wins over rail and console, as in the row with 12. With 0, for AUTO, the
    // rail's strips or the console's count are used, and 24 if there is neither. The noise rises
    // with 20 log10 (1 + N) over a floor of about -139 dBFS: 24 channels add 28.0 dB and give
    // -111, one channel adds 6.0 dB and gives -133.
    for (const auto& r : { Summing { 0, 0, 0, "24 canali (AUTO)", "Rumore della somma -111 dBFS (NE5532, 1 + N)" },
                           Summing { 0, 8, 0, "8 canali (AUTO, dalla rete)", "Rumore della somma -120 dBFS (NE5532, 1 + N)" },
                           Summing { 0, 0, 5, "5 canali (AUTO)", "Rumore della somma -123 dBFS (NE5532, 1 + N)" },
                           Summing { 12, 8, 5, "12 canali", "Rumore della somma -117 dBFS (NE5532, 1 + N)" },
                           Summing { 1, 0, 0, "1 canali", "Rumore della somma -133 dBFS (NE5532, 1 + N)" } })
    {
        const int n = MBProcessor::effectiveChannelCount (r.chans, r.railStrips, r.consoleCount);
        EXPECT_EQ (mbtext::summing (n, r.chans, r.railStrips), r.line);
        EXPECT_EQ (mbtext::noise (true, n), r.noise) << n;
    }
    // With the noise off the count plays no part in the text.
    EXPECT_EQ (mbtext::noise (false, 24), "Rumore della somma spento");

    struct Text { float value; const char* text; };
    // Positive values carry a plus sign, but zero does not. Rounding is to one decimal, so 0.06
    // becomes +0.1.
    for (const auto& t : { Text { -45.0f, "--" }, Text { 0.0f, "0.0" }, Text { 0.06f, "+0.1" }, Text { -3.0f, "-3.0" } })
        EXPECT_EQ (mbtext::vu (t.value), t.text) << t.value;
    // A peak just below full scale keeps its minus sign, -0.0, to tell it from one that reached 0;
    // the fader's text below drops the sign for the same -0.04.
    for (const auto& t : { Text { -240.0f, "picco -inf dBFS" }, Text { -0.04f, "picco -0.0 dBFS" },
                           Text { -12.34f, "picco -12.3 dBFS" } })
        EXPECT_EQ (mbtext::peak (t.value), t.text) << t.value;
    // Reduction is stored as a positive number of dB and shown as a negative one. 0.05 still reads
    // as 0 dB, although the bar below already has some width for it.
    for (const auto& t : { Text { 0.0f, "0 dB" }, Text { 0.05f, "0 dB" }, Text { 6.0f, "-6.0 dB" } })
        EXPECT_EQ (mbtext::gainReduction (t.value), t.text) << t.value;
    for (const auto& t : { Text { -90.0f, "-inf" }, Text { -0.04f, "0.0" }, Text { 3.46f, "+3.5" },
                           Text { -6.0f, "-6.0" } })
        EXPECT_EQ (mbtext::fader (t.value), t.text) << t.value;

    struct Bar { float gr; float x, width; };
    // The bar grows leftwards from a fixed right edge at 584, 12 pixels per dB: 6 dB is 72 wide
    // and starts at 512. It stops at 240 pixels, or 20 dB, so 25 dB does not give 300. Zero and
    // negative values give an empty bar.
    for (const auto& b : { Bar { 0.0f, 0.0f, 0.0f }, Bar { 0.05f, 583.4f, 0.6f }, Bar { 6.0f, 512.0f, 72.0f },
                           Bar { 25.0f, 344.0f, 240.0f }, Bar { -3.0f, 0.0f, 0.0f } })
    {
        const auto r = mbtext::gainReductionBar (b.gr);
        EXPECT_NEAR (r.getWidth(), b.width, 1e-4f) << b.gr;
        // The position of an empty bar means nothing, so only its width is checked.
        if (b.width > 0.0f)
        {
            EXPECT_NEAR (r.getX(), b.x, 1e-4f) << b.gr;
            EXPECT_NEAR (r.getRight(), 584.0f, 1e-4f) << b.gr;
        }
    }
}

TEST_F (PanelFixture, FirstTickStoresEverythingAndTheMetersFallToTheFloor)
{
    panel.tick();
    // Nothing is chosen, no strip is on the rail and no console reports a count, which leaves the
    // 24 of AUTO.
    EXPECT_EQ (panel.channels, 24);
    // Silence has no finite level in dB, so -240 stands for it and the readout turns it into -inf.
    EXPECT_FLOAT_EQ (panel.peakLDb, -240.0f);
    EXPECT_FLOAT_EQ (panel.meterR.peak, -240.0f);
    EXPECT_EQ (mbtext::peak (std::max (panel.peakLDb, panel.peakRDb)), "picco -inf dBFS");
    EXPECT_FALSE (panel.paramSnapshot.empty());
    // The meters are parameters too. If they were in the snapshot, each movement of a meter would
    // count as a moved parameter and repaint the whole panel.
    EXPECT_EQ (panel.paramSnapshot.size(), (size_t) bus.getParameters().size() - 3) << "three meters left out";

    // Each peak reaches the panel once.
    bus.peakHold[0].store (1.0f);
    panel.tick();
    EXPECT_FLOAT_EQ (panel.meterL.peak, 0.0f);
    // The tick takes the peak and leaves zero behind, so the next one is collected afresh and none
    // is shown twice.
    EXPECT_FLOAT_EQ (bus.peakHold[0].load(), 0.0f);
}

TEST_F (PanelFixture, RailStates)
{
    // A second member of the same rail, with a token of its own. Both see one shared header, which
    // is how the panel learns of another master.
    trc::PowerRail other (rail.c_str());
    auto& header = bus.rail.header();

    struct State
    {
        const char* name;
        bool thisOwns, otherOwns;
        juce::Colour dot;
        const char* first;
        const char* second;
    };

    for (const auto& s : { State { "another master", false, true, kqs::mAmber, "Un altro Mix Bus fa da master", "questo resta un bus normale" },
                           State { "this master", true, false, kqs::mGreen, "Master: 8 canali", "calo alimentazione -1.3 dB" },
                           State { "nobody", false, false, kqs::mRed, "Rete non attiva", "nessun calo dell'alimentazione" } })
    {
        // A token of 0 means that nobody owns the rail.
        header.ownerToken.store (s.thisOwns ? bus.rail.getToken() : s.otherOwns ? other.getToken() : 0);
        // An owner counts only while its heartbeat is recent, so it is stamped right before the
        // tick.
        header.ownerHeartbeat.store (s.thisOwns || s.otherOwns ? trc::PowerRail::now() : 0);
        // The strip count is written in the nobody case as well, and the panel must still report 0
        // there: a count without a live owner is left over and means nothing.
        header.activeStrips.store (8);
        bus.rail.isOwner.store (s.thisOwns);
        bus.currentSag.store (s.thisOwns ? 1.3f : 0.0f);
        panel.tick();

        EXPECT_EQ (panel.otherMaster, s.otherOwns) << s.name;
        EXPECT_EQ (panel.railOwner, s.thisOwns) << s.name;
        EXPECT_EQ (panel.railStrips, s.thisOwns || s.otherOwns ? 8 : 0) << s.name;
        EXPECT_EQ (mbtext::railFirst (panel.otherMaster, panel.railOwner, panel.railStrips), s.first);
        EXPECT_EQ (mbtext::railSecond (panel.otherMaster, panel.railSagDb), s.second);
        EXPECT_TRUE (pixels::near (pixel (468, 615), s.dot)) << s.name;
    }

    // A stale owner counts as none.
    header.ownerToken.store (other.getToken());
    // The token is still set, but a heartbeat 1500 behind now() is too old, so both the other
    // master and its 8 strips disappear.
    header.ownerHeartbeat.store (trc::PowerRail::now() - 1500);
    panel.tick();
    EXPECT_FALSE (panel.otherMaster);
    EXPECT_EQ (panel.railStrips, 0);
    // Leaves the shared header without an owner when the test ends.
    header.ownerToken.store (0);
    header.ownerHeartbeat.store (0);
}

TEST_F (PanelFixture, CardsMetersAndReductionAtTheirPlaces)
{
    setParam (bus, "c_on", 1.0f);
    bus.grDb.store (6.0f);
    // A peak of 1.0 is 0 dBFS, for the left channel only; the right meter serves as the silent
    // comparison.
    bus.peakHold[0].store (1.0f);
    panel.tick();
    // One image serves all the checks up to the link dot in the console's view.
    const auto image = pixels::paintComponent (panel, kqs::bg);

    // Inside each card, away from its controls and texts; the gap between two cards.
    for (const auto& p : { juce::Point<int> (200, 200), juce::Point<int> (300, 310), juce::Point<int> (670, 500),
                           juce::Point<int> (18, 580), juce::Point<int> (884, 470) })
        EXPECT_TRUE (pixels::near (image.getPixelAt (p.x, p.y), kqs::card)) << p.toString();
    EXPECT_TRUE (pixels::near (image.getPixelAt (254, 300), kqs::bg));

    // Left meter at 0 dBFS: green at its foot, its track above the 0 dB mark; right meter silent.
    EXPECT_TRUE (pixels::near (image.getPixelAt (82, 385), kqs::mGreen, 30));
    EXPECT_TRUE (pixels::near (image.getPixelAt (82, 115), kqs::track));
    EXPECT_TRUE (pixels::near (image.getPixelAt (118, 385), kqs::track));

    // 6 dB of reduction: the accent from 512 to 584 on the track.
    EXPECT_TRUE (pixels::near (image.getPixelAt (548, 286), kqs::cComp));
    EXPECT_TRUE (pixels::near (image.getPixelAt (500, 286), kqs::track));

    // Link dot: grey without a console, green in the console's view.
    EXPECT_TRUE (pixels::near (image.getPixelAt (650, 29), kqs::track.brighter (0.1f)));
    panel.fromConsole = true;
    // The earlier image was painted before the flag changed, so this paints again. No tick is
    // needed, as painting reads the flag directly.
    EXPECT_TRUE (pixels::near (pixel (650, 29), kqs::mGreen));
}

TEST_F (PanelFixture, ZeroSizeDrawsNothing)
{
    panel.tick();
    panel.setSize (0, 0);
    // The image is cleared to black on creation, so a black pixel afterwards shows that nothing
    // was drawn.
    juce::Image image (juce::Image::RGB, 10, 10, true);
    juce::Graphics g (image);
    panel.paintEntireComponent (g, false);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::black);
}

TEST_F (PanelFixture, ThemeChangeRecoloursAtOnce)
{
    panel.tick();
    // What the options menu does on a choice: a new palette and generation, then its callback.
    kqs::applyTheme (true);
    // Finds out which theme the look currently carries by comparing its text colour with that of
    // the dark palette. Switching to the opposite one then makes the look out of date in either
    // case.
    const bool lookIsDark = panel.look.findColour (juce::Label::textColourId) == kqs::text;
    kqs::applyTheme (! lookIsDark);
    ++kqs::Prefs::get().generation;
    // If the look already matched, the check after the tick would pass without the tick having
    // done anything.
    ASSERT_NE (panel.look.findColour (juce::Label::textColourId), kqs::text);
    // With -1 stored, the panel's generation differs from the current one, so the tick takes over
    // the new colours and stores the current number.
    panel.prefsGeneration = -1;
    panel.tick();
    EXPECT_EQ (panel.look.findColour (juce::Label::textColourId), kqs::text);
    EXPECT_EQ (panel.prefsGeneration, kqs::Prefs::get().generation);
}

TEST_F (PanelFixture, PeakReadoutTurnsRedNearFullScale)
{
    // Counts reddish pixels in the strip where the peak readout stands. The wide tolerance of 60
    // takes in the softened edges of the letters.
    const auto redIn = [this]
    {
        const auto image = pixels::paintComponent (panel, kqs::bg);
        int red = 0;
        for (int y = 466; y < 482; ++y)
            for (int x = 30; x < 230; ++x)
                red += pixels::near (image.getPixelAt (x, y), kqs::mRed, 60) ? 1 : 0;
        return red;
    };

    // -0.04 dBFS as a linear peak, about 0.995: below full scale, yet close enough to turn the
    // text red.
    bus.peakHold[0].store (std::pow (10.0f, -0.04f / 20.0f));
    panel.tick();
    EXPECT_NEAR (panel.peakLDb, -0.04f, 1e-3f);
    EXPECT_GT (redIn(), 10);

    bus.peakHold[0].store (0.5f);
    // The high reading may outlast the peak that caused it, so it gets 61 ticks to go. The first
    // tick takes the 0.5, which is -6.02 dB and so just under the bound of -6.0.
    for (int i = 0; i < 61; ++i)
        panel.tick();
    EXPECT_LT (panel.peakLDb, -6.0f);
    EXPECT_EQ (redIn(), 0);
}

// Each case changes one reading, then repaints only the regions the panel asked for over the old
// picture. If that equals a fresh paint of the whole panel, no changed pixel was left out of the
// regions.
TEST_F (PanelFixture, AReadingThatMovedIsRepaintedAloneAndShowsWhatAWholePaintShows)
{
    auto& header = bus.rail.header();
    setParam (bus, "c_on", 1.0f);
    // JUCE ignores repaint requests from a component that is not visible, and the recorder would
    // see none.
    panel.setVisible (true);
    auto& recorder = recordRepaints (panel);

    struct Case
    {
        const char* what;
        std::function<void()> move;
    };
    // The cases run in this order on the same bus and are not undone, so a later one starts from
    // the readings that the earlier ones left.
    const Case cases[] {
        { "vu", [&] { bus.vuDb[0].store (-3.0f); bus.vuDb[1].store (-12.5f); } },
        { "peaks", [&] { bus.peakHold[0].store (0.9f); bus.peakHold[1].store (1.0f); } },
        { "reduction", [&] { bus.grDb.store (7.5f); } },
        { "console count", [&] { bus.consoleCount.store (5); } },
        { "rail", [&] { header.ownerToken.store (bus.rail.getToken()); header.ownerHeartbeat.store (trc::PowerRail::now());
                        header.activeStrips.store (8); bus.rail.isOwner.store (true); bus.currentSag.store (1.3f); } },
        // The fader's readout stands outside the slider: the slider moving alone repaints it.
        { "fader readout", [&] { panel.fader.setValue (-12.0, juce::dontSendNotification); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Once the rail case has set an owner, its heartbeat has to stay fresh; otherwise it could
        // expire during a later case and move the rail texts as well. A heartbeat of 0, for no
        // owner, stays 0.
        header.ownerHeartbeat.store (header.ownerHeartbeat.load() != 0 ? trc::PowerRail::now() : 0u);
        panel.tick();
        panel.tick();
        auto screen = pixels::paintComponent (panel, kqs::bg);
        // A juce::Image shares its pixels when copied, and the partial paint below draws into
        // screen, so the earlier picture needs a real copy.
        const auto before = screen.createCopy();

        // Drops the repaints of the two settling ticks, so that the region holds only what the
        // move and its tick ask for.
        recorder.clear();
        c.move();
        panel.tick();
        EXPECT_FALSE (recorder.whole);
        int area = 0;
        for (const auto& r : recorder.region())
            area += r.getWidth() * r.getHeight();
        // The limit is a tenth of the panel, 58500 pixels.
        EXPECT_LT (area, 900 * 650 / 10) << "only where the reading and the meters are";

        {
            juce::Graphics g (screen);
            // The clip confines the paint to the recorded regions, as the window would; a change
            // outside them stays stale in screen and is counted as off.
            g.reduceClipRegion (recorder.region());
            panel.paintEntireComponent (g, false);
        }

        const auto whole = pixels::paintComponent (panel, kqs::bg);
        int off = 0, moved = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                // A difference of up to 3 is accepted as rounding where clipped and unclipped
                // painting meet.
                off += pixels::largestStep (screen.getPixelAt (x, y), whole.getPixelAt (x, y)) > 3 ? 1 : 0;
                const bool meter = panel.meterL.getBounds().contains (x, y) || panel.meterR.getBounds().contains (x, y);
                // The meters can move at a tick by themselves, so they are left out: the change
                // has to be seen in the reading.
                moved += ! meter && before.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
            }
        EXPECT_EQ (off, 0);
        EXPECT_GT (moved, 0) << "the reading shows it moved";
    }

    // A moved parameter still repaints the whole panel.
    setParam (bus, "c_thr", 0.0f);
    // Clearing after setParam leaves only the tick to ask for the repaint.
    recorder.clear();
    panel.tick();
    EXPECT_TRUE (recorder.whole);
    header.ownerToken.store (0);
    header.ownerHeartbeat.store (0);
}

TEST_F (PanelFixture, TheOptionsMenuWearsThePanelsLook)
{
    // The same object and not merely equal colours, so the menu follows a change of theme together
    // with the panel.
    EXPECT_EQ (menus::lookOfMenuOpenedBy (panel, panel.optionsButton), &panel.look);
}

TEST_F (PanelFixture, TypedValuesLandOnWhatWasTyped)
{
    // "chans" shows AUTO at its bottom and numbers above it; "c_rel" AUTO over its top.
    struct Case { const char* id; const char* typed; float plain; };
    // The word auto means a different end of the range for each control: 0 for chans, 10 for
    // c_rel. The chans entries go 24, 0, 7, so that each has to move the value.
    const Case cases[] { { "chans", "24", 24.0f }, { "chans", "auto", 0.0f }, { "c_rel", "auto", 10.0f },
                         { "chans", "7", 7.0f }, { "c_gain", "+3", 3.0f } };

    for (const auto& c : cases)
    {
        auto& bar = panel.bars[c.id]->slider;
        ASSERT_TRUE (typing::typeInto (bar, c.typed)) << c.id;
        // getValue() is normalised from 0 to 1, so it is converted back to the plain value before
        // comparing.
        EXPECT_NEAR (bar.param->convertFrom0to1 (bar.param->getValue()), c.plain, 1.0e-4f) << c.id << " " << c.typed;
    }
}
