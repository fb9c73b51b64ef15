// The panel's 33 ms refresh: meter ballistics, the dynamics and rail displays, the preset's
// EQ ranges, band listening, and which parts of the panel a tick repaints.
#include <algorithm>
#include <functional>
#include "PanelFixture.h"
#include "common/RepaintRecorder.h"
#include "engine/Presets.h"

using namespace paneltest;

namespace
{
    class PanelTick : public PanelTest {};

    // Puts linear peaks where the tick picks them up, in place of running audio through the strip.
    // The tick zeroes a peak it has taken, so a test must feed again before each tick that should
    // see a signal.
    void feedPeaks (TRProcessor& p, float in, float out, int channel = 0)
    {
        p.channels[(size_t) channel].meters.inPeak = in;
        p.channels[(size_t) channel].meters.outPeak = out;
    }

    // Gives -1 when no name matches, which callers must rule out before indexing kPresets. The
    // index doubles as the program number.
    int presetIndex (const char* name)
    {
        for (size_t i = 0; i < kPresets.size(); ++i)
            if (juce::String (juce::CharPointer_UTF8 (kPresets[i].name)) == juce::CharPointer_UTF8 (name))
                return (int) i;

        return -1;
    }
}

TEST_F (PanelTick, MetersStartAtMinus100AndFollowTheirBallistics)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    EXPECT_FLOAT_EQ (panel.inputMeter.level, -100.0f);
    EXPECT_FLOAT_EQ (panel.inputMeter.peak, -100.0f);
    EXPECT_EQ (panel.inputMeter.hold, 0);

    // A steady tone: the level alternates between the reading and 0.9 dB below it.
    const float r = 20.0f * std::log10 (0.5f);

    // A reading equal to the level does not hold it up: 0.5 is -6.02 dB, so the level jumps there
    // on the first tick, falls to -6.92 on the second and is back at -6.02 on the third. The
    // output's peak line stays at -12.04 dB throughout.
    for (int i = 0; i < 6; ++i)
    {
        feedPeaks (*p, 0.5f, 0.25f);
        panel.tick();
        EXPECT_NEAR (panel.inputMeter.level, i % 2 == 0 ? r : r - 0.9f, 1.0e-4) << i;
        EXPECT_NEAR (panel.outputMeter.peak, 20.0f * std::log10 (0.25f), 1.0e-4);
    }

    EXPECT_FLOAT_EQ (p->channels[0].meters.inPeak.load(), 0.0f) << "the tick takes the peaks";

    // A transient holds its peak for 60 ticks, then the peak drops to the reading.
    feedPeaks (*p, 1.0f, 1.0f);
    // This tick puts the peak at 0 dB. The 0.1 fed afterwards reads -20 dB, so the peak stays at 0
    // dB through the 59th tick and drops on the 60th, about two seconds at 33 ms a tick.
    panel.tick();

    for (int i = 1; i <= 60; ++i)
    {
        feedPeaks (*p, 0.1f, 0.1f);
        panel.tick();
        EXPECT_NEAR (panel.inputMeter.peak, i < 60 ? 0.0f : -20.0f, 1.0e-4) << i;
    }

    EXPECT_EQ (panel.inputMeter.hold, 60);
}

TEST_F (PanelTick, StereoShowsTheLargerPeakAndReductionAndTheSmallerGateGain)
{
    auto p = makeStrip();
    set (*p, "c_on", 1.0f);
    set (*p, "g_on", 1.0f);
    StripPanel panel (*p);

    auto& m = p->channels;
    // Input and output pick their channel separately: input shows channel 1 (0.5, -6.02 dB),
    // output channel 0 (0.2, -13.98 dB). Gate gain is in negative dB, so the smaller value, -2, is
    // the stronger reduction. The compressor marker reads -6.02 + 18 = 11.98.
    feedPeaks (*p, 0.1f, 0.2f, 0);
    feedPeaks (*p, 0.5f, 0.05f, 1);
    m[0].meters.compGr = 3.0f;
    m[1].meters.compGr = 6.0f;
    m[0].meters.gateGain = -2.0f;
    m[1].meters.gateGain = -0.5f;
    panel.tick();

    EXPECT_NEAR (panel.inputMeter.peak, 20.0f * std::log10 (0.5f), 1.0e-4);
    EXPECT_NEAR (panel.outputMeter.peak, 20.0f * std::log10 (0.2f), 1.0e-4);
    EXPECT_FLOAT_EQ (panel.compGrDb, 6.0f);
    EXPECT_FLOAT_EQ (panel.gateGainDb, -2.0f);
    EXPECT_NEAR (panel.compGraph.inputDb, 20.0f * std::log10 (0.5f) + 18.0f, 1.0e-4) << "dBFS to dBu";

    // Switched out, the compressor shows no reduction and the gate shows closed.
    set (*p, "c_on", 0.0f);
    set (*p, "g_on", 0.0f);
    // The full-scale peaks fed next would move a marker that still followed the input from 11.98
    // to 18.
    const float marker = panel.compGraph.inputDb;
    feedPeaks (*p, 1.0f, 1.0f);
    panel.tick();
    EXPECT_FLOAT_EQ (panel.compGrDb, 0.0f);
    EXPECT_FLOAT_EQ (panel.gateGainDb, -100.0f);
    EXPECT_FLOAT_EQ (panel.compGraph.inputDb, marker) << "the marker stays while the compressor is out";
}

TEST_F (PanelTick, AMonoStripMetersChannelZeroOnly)
{
    auto p = std::make_unique<TRProcessor> (railName);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // A refused layout must stop the test, since a strip left in stereo would show the larger
    // peak, 0.9, from channel 1.
    ASSERT_TRUE (p->setBusesLayout (layout));
    StripPanel panel (*p);

    feedPeaks (*p, 0.1f, 0.1f, 0);
    feedPeaks (*p, 0.9f, 0.9f, 1);
    panel.tick();
    EXPECT_NEAR (panel.inputMeter.peak, -20.0f, 1.0e-4);
    EXPECT_FLOAT_EQ (p->channels[1].meters.inPeak.load(), 0.9f) << "channel 1 is not read";
}

TEST_F (PanelTick, ThePresetSetsTheRecommendedBandRanges)
{
    auto p = makeStrip();
    StripPanel panel (*p);

    const int lineUp = presetIndex ("Line-up (tutto piatto)");
    const int kick = presetIndex ("Cassa (EQ)");
    ASSERT_GE (lineUp, 0);
    ASSERT_GE (kick, 0);

    p->setCurrentProgram (kick);
    panel.tick();
    EXPECT_EQ (panel.eqGraph.presetName, "Cassa");

    for (int b = 0; b < 4; ++b)
    {
        const char* const ids[] { "lg", "m1g", "m2g", "hg" };
        // Stays 0 for a band the preset does not list, which then expects -6 to +3.
        double gain = 0.0;

        for (const auto& [id, value] : kPresets[(size_t) kick].values)
            if (juce::String (id) == ids[b])
                gain = trc::bandGainDb (value);

        // The range includes 0 dB and leaves 3 dB above and 6 dB below the preset's move: a gain
        // of +4 gives -6 to +7, a gain of -5 gives -11 to +3.
        EXPECT_NEAR (panel.eqGraph.bandMax[b], juce::jmax (0.0, gain) + 3.0, 1.0e-4) << b;
        EXPECT_NEAR (panel.eqGraph.bandMin[b], juce::jmin (0.0, gain) - 6.0, 1.0e-4) << b;
    }

    // The flat preset shows no name and gets a fixed range of -12 to +8, where the per-band rule
    // would turn zero gains into -6 to +3.
    p->setCurrentProgram (lineUp);
    panel.tick();
    EXPECT_TRUE (panel.eqGraph.presetName.isEmpty());

    for (int b = 0; b < 4; ++b)
    {
        EXPECT_FLOAT_EQ (panel.eqGraph.bandMax[b], 8.0f);
        EXPECT_FLOAT_EQ (panel.eqGraph.bandMin[b], -12.0f);
    }

    // Selector ids run one above the preset index, because a ComboBox uses id 0 for no selection.
    EXPECT_EQ (panel.presetBox.getSelectedId(), lineUp + 1);
}

TEST_F (PanelTick, TheRailIsShownWhileItsOwnerIsFresh)
{
    auto p = std::make_unique<TRProcessor> ("/kqconsole52.rail.stripeditortest.live");
    StripPanel panel (*p);
    auto& header = p->rail.header();

    header.railSag = 1.2f;
    header.railDrive = -2.5f;
    header.ownerHeartbeat = trc::PowerRail::now();
    panel.tick();
    EXPECT_TRUE (panel.railLive);
    EXPECT_FLOAT_EQ (panel.railSagDb, 1.2f);
    EXPECT_FLOAT_EQ (panel.railDriveDb, -2.5f);

    // A stamp 1500 counts old is already stale. The header still holds a sag of 1.2, so the 0
    // expected below shows that the panel drops the old value.
    header.ownerHeartbeat = trc::PowerRail::now() - 1500u;
    panel.tick();
    EXPECT_FALSE (panel.railLive);
    EXPECT_FLOAT_EQ (panel.railSagDb, 0.0f);

    header.ownerHeartbeat = 0u;
}

TEST_F (PanelTick, BandListeningIsOfferedOnlyOutsideTheConsole)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    panel.tick();
    EXPECT_EQ (panel.eqGraph.soloBand, &p->listenBand);
    EXPECT_TRUE (panel.presetBox.isVisible());

    // Set after the panel was built, so the tick itself has to pick the flag up. Outside the
    // console the graph points at the strip's own listenBand, which is why the strip must outlive
    // the panel.
    panel.fromConsole = true;
    panel.tick();
    EXPECT_EQ (panel.eqGraph.soloBand, nullptr);
    EXPECT_FALSE (panel.presetBox.isVisible());
}

TEST_F (PanelTick, CharacterControlsAnEngineDoesNotUseAreDimmed)
{
    struct Case { float engine; bool drive, pers; };
    const Case cases[] { { 0.0f, true, true }, { 1.0f, false, true }, { 2.0f, false, false } };
    auto p = makeStrip();
    StripPanel panel (*p);

    // One panel goes through the engines in turn, so the tick must also clear marks it set
    // earlier: ch_drive loses its mark at engine 1, ch_pers and ch_hard at engine 2.
    for (const auto& c : cases)
    {
        set (*p, "ch_engine", c.engine);
        panel.tick();
        auto dim = [&] (const char* id) { return (bool) panel.bars[id]->slider.getProperties()["dim"]; };
        EXPECT_EQ (dim ("ch_drive"), c.drive) << c.engine;
        EXPECT_EQ (dim ("ch_pers"), c.pers) << c.engine;
        EXPECT_EQ (dim ("ch_hard"), c.pers) << c.engine;
        EXPECT_FALSE (dim ("ch_push")) << c.engine;
    }
}

TEST_F (PanelTick, AQuietTickRepaintsOnlyTheMeters)
{
    auto p = makeStrip();
    StripPanel panel (*p);
    // A hidden component ignores repaint(), so without this the recorder would have nothing to
    // see.
    panel.setVisible (true);
    auto& recorder = recordRepaints (panel);

    panel.tick();
    EXPECT_TRUE (recorder.whole) << "the first tick paints everything";

    panel.tick();
    panel.tick();
    recorder.clear();
    panel.tick();

    // Only the meters, and only where their bars or peak lines moved.
    EXPECT_FALSE (recorder.whole);
    for (const auto& area : recorder.areas)
        EXPECT_TRUE (panel.inputMeter.getBounds().contains (area) || panel.outputMeter.getBounds().contains (area))
            << area.toString();

    feedPeaks (*p, 0.5f, 0.25f);
    panel.tick();
    // The first fed tick lifts the bars and sets the peak lines. On this second one the levels
    // fall 0.9 dB while the peaks stand still, so one thin area per meter is expected.
    feedPeaks (*p, 0.5f, 0.25f);
    recorder.clear();
    panel.tick();
    ASSERT_EQ (recorder.areas.size(), 2u) << "a steady tone keeps both bars moving";
    for (const auto& area : recorder.areas)
        EXPECT_TRUE ((panel.inputMeter.getBounds().contains (area) || panel.outputMeter.getBounds().contains (area))
                     && area.getHeight() < 30)
            << area.toString();

    // A parameter change repaints the panel; the host's track name alone its header card.
    set (*p, "trim", 3.0f);
    // Cleared after the parameter change, so the whole repaint has to come from the tick.
    recorder.clear();
    panel.tick();
    EXPECT_TRUE (recorder.whole);

    // Uses up the parameter's repaint, so what is recorded next belongs to the track name.
    panel.tick();
    recorder.clear();
    juce::AudioProcessor::TrackProperties track;
    track.name = "Voce";
    p->updateTrackProperties (track);
    panel.tick();
    EXPECT_FALSE (recorder.whole);
    EXPECT_NE (std::find (recorder.areas.begin(), recorder.areas.end(), panel.readingAreas().track), recorder.areas.end());
    EXPECT_EQ (panel.shownTrackName, "Voce");

    // A meter peak that moves less than 0.05 dB does not.
    panel.tick();
    recorder.clear();
    panel.tick();
    EXPECT_FALSE (recorder.whole);
}

// Checks partial repaints against full ones. Each case paints the settled panel, changes one
// reading, ticks, redraws just the areas that tick asked for over the old picture, and compares
// the result with a fresh whole paint. An area that is missing or too small leaves old pixels
// behind, which are counted in off.
TEST_F (PanelTick, AReadingThatMovedIsRepaintedAloneAndShowsWhatAWholePaintShows)
{
    auto p = std::make_unique<TRProcessor> ("/kqconsole52.rail.stripeditortest.readings");
    set (*p, "c_on", 1.0f);
    set (*p, "g_on", 1.0f);
    StripPanel panel (*p);
    panel.setVisible (true);
    auto& recorder = recordRepaints (panel);
    auto& header = p->rail.header();
    auto& meters = p->channels[0].meters;
    // The first case captures this by reference, so the later 0.9 reaches it. Fewer than 60 ticks
    // lie between the two passes, so 0.7 is still held and feeding it again would not move the
    // peak.
    float peak = 0.7f;   // above the peaks held from before

    struct Case
    {
        const char* what;
        std::function<void()> move;
    };
    const Case cases[] {
        { "peaks", [&] { feedPeaks (*p, peak, peak - 0.1f); } },
        { "reduction", [&] { meters.compGr = 7.5f; } },
        { "gate", [&] { meters.gateGain = -30.0f; } },
        { "rail", [&] { header.railSag = 1.5f; header.railDrive = 2.0f; header.ownerHeartbeat = trc::PowerRail::now(); } },
        { "track", [&] { juce::AudioProcessor::TrackProperties t; t.name = "Basso"; t.colour = juce::Colours::orange;
                         p->updateTrackProperties (t); } },
    };

    for (const bool meterOnly : { false, true })
    {
        panel.meterOnly = meterOnly;
        panel.setSize (meterOnly ? StripPanel::meterWidth : StripPanel::fullWidth,
                       meterOnly ? StripPanel::meterHeight : StripPanel::fullHeight);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (meterOnly ? ", meter only" : ""));
            // Renewed for each case so the rail does not go stale during the painting, which would
            // change the display by itself. The two ticks then use up repaints left by the resize
            // or the previous case.
            header.ownerHeartbeat = trc::PowerRail::now();
            panel.tick();
            panel.tick();
            auto screen = paint (panel);
            // Copying a juce::Image by value shares its pixels, so without createCopy the partial
            // paint would alter this reference too.
            const auto before = screen.createCopy();

            c.move();
            recorder.clear();
            panel.tick();
            EXPECT_FALSE (recorder.whole);

            {
                juce::Graphics g (screen);
                g.reduceClipRegion (recorder.region());
                panel.paintEntireComponent (g, false);
            }

            const auto whole = paint (panel);
            int off = 0, moved = 0;
            for (int y = 0; y < whole.getHeight(); ++y)
                for (int x = 0; x < whole.getWidth(); ++x)
                {
                    off += pixels::largestStep (screen.getPixelAt (x, y), whole.getPixelAt (x, y)) > 3 ? 1 : 0;
                    // The bars move between ticks anyway, so counting their pixels would let a
                    // case pass whose reading was not drawn.
                    const bool meter = panel.inputMeter.getBounds().contains (x, y)
                                       || panel.outputMeter.getBounds().contains (x, y);
                    moved += ! meter && before.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
                }
            EXPECT_EQ (off, 0);
            // The gate in the meter-only view is the one case where no pixel outside the meters
            // may change.
            EXPECT_EQ (moved > 0, ! (meterOnly && juce::String (c.what) == "gate")) << "the reading shows it moved";
        }

        // Back to where the cases started, the panel repainted whole.
        peak = 0.9f;
        meters.compGr = 0.0f;
        meters.gateGain = 0.0f;
        header.railSag = 0.0f;
        header.railDrive = 0.0f;
        p->updateTrackProperties ({});
        set (*p, "trim", meterOnly ? 0.0f : 1.0f);
    }

    header.ownerHeartbeat = 0u;
}

TEST_F (PanelTick, TheTapsAreDrainedOnlyWhileTheAnalyserIsShown)
{
    struct Case { int mode; bool meterOnly; double rate; bool drained; bool curvesMove; };
    const Case cases[] {
        { 0, false, 48000.0, true, true },
        { 1, false, 48000.0, true, true },
        { 2, false, 48000.0, false, false },
        { 0, true, 48000.0, false, false },
        { 0, false, 0.0, true, false },  // an unprepared strip: spectra, but no curves
    };

    std::vector<float> tone (8192);

    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (0.2 * (double) i);

    for (const auto& c : cases)
    {
        resetPrefs (0, c.mode);
        auto p = makeStrip (c.rate);
        StripPanel panel (*p);
        panel.meterOnly = c.meterOnly;

        // Three rounds of 8192 samples make 24576, which fits the tap of 32768 even when nothing
        // is drained. Where it is drained, one round is already more than the 4096 samples a
        // transform needs.
        for (int i = 0; i < 3; ++i)
        {
            p->inputTap.push (tone.data(), nullptr, (int) tone.size());
            p->outputTap.push (tone.data(), nullptr, (int) tone.size());
            panel.tick();
        }

        EXPECT_EQ (p->inputTap.getNumReady() == 0, c.drained) << c.mode << c.meterOnly << c.rate;
        EXPECT_EQ (p->outputTap.getNumReady() == 0, c.drained) << c.mode << c.meterOnly << c.rate;

        // The curves rest at -100, so a single point above that counts as movement.
        const auto top = *std::max_element (panel.eqGraph.outCurve.begin(), panel.eqGraph.outCurve.end());
        EXPECT_EQ (top > -100.0f, c.curvesMove) << c.mode << c.meterOnly << c.rate;
    }
}
