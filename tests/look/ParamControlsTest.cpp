/*
 * Drives the helpers that bind buttons, sliders and meters to plugin parameters. The binding tests
 * share one processor type whose parameter tree supplies the kinds of parameter they need; each
 * builds a fresh one, acts on a control or a parameter, lets the message loop run where delivery
 * is queued, and reads the other side. The meter tests need no processor: they feed magnitudes
 * straight into a meter and check its numbers, then compare partial repaints with full ones pixel
 * by pixel.
 */
#include <gtest/gtest.h>
#include "dsp/MeterParams.h"
#include "look/LevelMeter.h"
#include "look/ParamControls.h"
#include "common/GestureRecorder.h"
#include "common/BareProcessor.h"

namespace
{
    /** The kinds of parameter the panels bind: a level, two switches, two choices, a meter. */
    struct ControlsProcessor : BareProcessor
    {
        ControlsProcessor() : state (*this, nullptr, "PARAMS", layout()) {}

        // Static, since it runs while state is still being built. The order matters: the snapshot
        // test reads c_thr at index 0 and quality at index 5, so a parameter inserted before
        // quality shifts those positions.
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            l.add (std::make_unique<juce::AudioParameterFloat> ("c_thr", "Threshold",
                                                                juce::NormalisableRange<float> (-40.0f, 20.0f), 10.0f));
            l.add (std::make_unique<juce::AudioParameterFloat> ("g_drive", "Drive",
                                                                juce::NormalisableRange<float> (-6.0f, 12.0f), 0.0f));
            l.add (std::make_unique<juce::AudioParameterBool> ("c_pull", "Pull", false));
            l.add (std::make_unique<juce::AudioParameterBool> ("cut", "Cut", false));
            l.add (std::make_unique<juce::AudioParameterChoice> ("ch_engine", "Engine",
                                                                 juce::StringArray { "Off", "A", "B" }, 0));
            l.add (std::make_unique<juce::AudioParameterChoice> ("quality", "Quality",
                                                                 juce::StringArray { "2x", "4x" }, 0));
            // Carries the gain reduction meter category: isMeter() has to recognise it, and a
            // snapshot of these seven parameters holds six values.
            l.add (std::make_unique<juce::AudioParameterFloat> (
                "gr", "GR", juce::NormalisableRange<float> (0.0f, 30.0f), 0.0f,
                juce::AudioParameterFloatAttributes().withCategory (
                    juce::AudioProcessorParameter::compressorLimiterGainReductionMeter)));
            return l;
        }

        juce::AudioProcessorValueTreeState state;
    };

    // Gives queued messages 20 ms to arrive; triggerClick() only posts its click, so nothing has
    // changed when it returns.
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
}

TEST (ParamControls, ChoiceClickSetsItsItemInsideOneGestureWithoutTogglingItself)
{
    ControlsProcessor proc;
    juce::Component parent;
    std::vector<kqs::ChoiceGroup> groups;
    juce::TextButton engine[3], quality[2];
    kqs::addChoices (parent, proc.state, groups, "ch_engine", { &engine[0], &engine[1], &engine[2] }, juce::Colours::red);
    kqs::addChoices (parent, proc.state, groups, "quality", { &quality[0], &quality[1] }, juce::Colours::blue);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (parent.getNumChildComponents(), 5);
    EXPECT_EQ (engine[1].getProperties()["accent"].toString(), juce::Colours::red.toString());

    struct Case { juce::TextButton* button; const char* id; float expected; };
    // Engine item 1 of 0 to 2 is 1 / 2 = 0.5. Its case comes twice: clicking the item already
    // chosen must still send a full gesture with its value.
    for (const auto& c : { Case { &engine[2], "ch_engine", 1.0f }, Case { &engine[1], "ch_engine", 0.5f },
                           Case { &engine[1], "ch_engine", 0.5f }, Case { &quality[1], "quality", 1.0f } })
    {
        auto* p = proc.state.getParameter (c.id);
        GestureRecorder recorder;
        p->addListener (&recorder);
        c.button->triggerClick();
        settle();
        p->removeListener (&recorder);

        EXPECT_EQ (recorder.events.joinIntoString (", "), "begin, value " + juce::String (c.expected, 2) + ", end") << c.id;
        EXPECT_FLOAT_EQ (p->getValue(), c.expected);
        EXPECT_FALSE (c.button->getToggleState()) << "the refresh lights the buttons, not the click";
    }

    kqs::lightChoices (proc.state, groups);
    EXPECT_FALSE (engine[0].getToggleState());
    EXPECT_TRUE (engine[1].getToggleState());
    EXPECT_FALSE (engine[2].getToggleState());
    EXPECT_FALSE (quality[0].getToggleState());
    EXPECT_TRUE (quality[1].getToggleState());
}

TEST (ParamControls, BarsAndPillsCarryTheirBindingAndProperties)
{
    ControlsProcessor proc;
    juce::Component parent;
    kqs::BarMap bars;
    kqs::PillMap pills;
    kqs::addBar (parent, proc.state, bars, "c_thr", "Threshold", juce::Colours::orange, false);
    kqs::addBar (parent, proc.state, bars, "g_drive", "Drive", juce::Colours::pink, true);
    // An id with no parameter still yields a bar in the map and the parent, with a null param and
    // no double-click value.
    kqs::addBar (parent, proc.state, bars, "nothing", "None", juce::Colours::pink, false);
    kqs::addPill (parent, proc.state, pills, "cut", "Cut", juce::Colours::red);
    kqs::addPill (parent, proc.state, pills, "c_pull", "-20", juce::Colours::orange);

    // Refers to the slider inside the map's bar. That bar is replaced near the end of the test, so
    // thr must not be used after that.
    auto& thr = bars["c_thr"]->slider;
    EXPECT_EQ (thr.param, proc.state.getParameter ("c_thr"));
    EXPECT_EQ (thr.getProperties()["label"].toString(), "Threshold");
    EXPECT_EQ (thr.getProperties()["accent"].toString(), juce::Colours::orange.toString());
    EXPECT_FALSE ((bool) thr.getProperties()["bipolar"]);
    EXPECT_TRUE ((bool) bars["g_drive"]->slider.getProperties()["bipolar"]);
    EXPECT_TRUE (thr.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (thr.getDoubleClickReturnValue(), 10.0);
    EXPECT_EQ (thr.getTooltip(), kqs::barTooltip);
    EXPECT_FALSE (thr.getSliderSnapsToMousePosition());

    EXPECT_EQ (bars["nothing"]->slider.param, nullptr);
    EXPECT_FALSE (bars["nothing"]->slider.isDoubleClickReturnEnabled());

    EXPECT_TRUE ((bool) pills["cut"]->button.getProperties()["red"]);
    EXPECT_FALSE ((bool) pills["c_pull"]->button.getProperties()["red"]);
    EXPECT_TRUE (pills["cut"]->button.getClickingTogglesState());

    // The attachments carry the values both ways.
    proc.state.getParameter ("c_thr")->setValueNotifyingHost (proc.state.getParameter ("c_thr")->convertTo0to1 (-5.0f));
    settle();
    EXPECT_DOUBLE_EQ (thr.getValue(), -5.0);
    pills["cut"]->button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (proc.state.getRawParameterValue ("cut")->load(), 0.5f);

    // A second bar under the same id replaces the first, child and all.
    EXPECT_EQ (parent.getNumChildComponents(), 5);
    kqs::addBar (parent, proc.state, bars, "c_thr", "Threshold", juce::Colours::orange, false);
    EXPECT_EQ (parent.getNumChildComponents(), 5);
    EXPECT_EQ (bars.size(), 3u);
}

TEST (ParamControls, PullShiftedThresholdTextFollowsTheSwitch)
{
    ControlsProcessor proc;
    // Made once and called after every change of the switch, so the function has to read the
    // switch at each call, not when it is made. With pull on, 20 comes off the value: -3.26
    // becomes -23.26 and shows as -23.3.
    auto text = kqs::pullShiftedText (proc.state, "c_pull", 20.0);
    auto* pull = proc.state.getParameter ("c_pull");

    struct Row { float pull; double value; const char* text; };
    for (const auto& r : { Row { 0.0f, 10.0, "10.0 dBu" }, Row { 1.0f, 10.0, "-10.0 dBu" },
                           Row { 1.0f, -3.26, "-23.3 dBu" }, Row { 0.0f, -40.0, "-40.0 dBu" } })
    {
        pull->setValueNotifyingHost (r.pull);
        EXPECT_EQ (text (r.value), r.text);
    }

    // Without a switch there is nothing to shift: 0 stays 0.0 and does not become -30.0.
    EXPECT_EQ (kqs::pullShiftedText (proc.state, "missing", 30.0) (0.0), "0.0 dBu");
}

TEST (ParamControls, MeterBallistics)
{
    LevelMeter silent, steady, meter;

    // No signal: the reading is the -240 dB floor and takes the peak at once.
    EXPECT_FLOAT_EQ (kqs::feedMeter (silent, 0.0f), -240.0f);
    EXPECT_FLOAT_EQ (silent.peak, -240.0f);
    EXPECT_EQ (silent.hold, 60);

    // A steady tone alternates between its reading and 0.9 dB below it.
    const float r = kqs::feedMeter (steady, 0.5f);
    EXPECT_NEAR (r, -6.0206f, 1e-4f);
    EXPECT_FLOAT_EQ (steady.level, r);
    // The second reading is no higher than the level, which therefore falls by 0.9 to about -6.92;
    // the third lies above that, and the level jumps straight back to it.
    kqs::feedMeter (steady, 0.5f);
    EXPECT_FLOAT_EQ (steady.level, r - 0.9f);
    kqs::feedMeter (steady, 0.5f);
    EXPECT_FLOAT_EQ (steady.level, r);

    // A transient holds its peak for 60 refreshes, then the peak drops to the reading.
    kqs::feedMeter (meter, 1.0f);
    for (int i = 0; i < 59; ++i)
    {
        kqs::feedMeter (meter, 0.1f);
        ASSERT_FLOAT_EQ (meter.peak, 0.0f) << i;
    }
    kqs::feedMeter (meter, 0.1f);
    EXPECT_FLOAT_EQ (meter.peak, -20.0f);
    EXPECT_EQ (meter.hold, 60);

    EXPECT_FLOAT_EQ (kqs::feedMeter (meter, std::numeric_limits<float>::quiet_NaN()), -240.0f);
}

TEST (ParamControls, AMeterRepaintsTheRowsItsBarAndPeakMovedOver)
{
    /** Records what the meter asks to repaint. */
    struct Recorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { whole = true; return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}
        bool whole = false;
        juce::RectangleList<int> areas;
    };

    // Paints the meter in full over the same grey as the partial path. paintEntireComponent()
    // bypasses the cached image, whose own paint() draws nothing.
    auto paint = [] (LevelMeter& m)
    {
        juce::Image image (juce::Image::RGB, m.getWidth(), m.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::darkgrey);
        m.paintEntireComponent (g, false);
        return image;
    };

    // From silence, rising, falling, a peak that drops, into the red, back to silence.
    const float magnitudes[] { 0.0f, 0.2f, 0.5f, 0.5f, 0.1f, 0.01f, 1.2f, 0.3f, 0.0f };
    LevelMeter meter;
    meter.setSize (16, 326);
    // JUCE drops repaint requests of an invisible component, so without this the recorder would
    // stay empty.
    meter.setVisible (true);
    auto* recorder = new Recorder();
    // The meter owns the recorder from here and deletes it; the raw pointer is good for as long as
    // the meter lives.
    meter.setCachedComponentImage (recorder);
    // One full paint to start from. After this the image changes only inside the areas the meter
    // asks for, so rows it forgets stay stale and show up in the comparison.
    auto screen = paint (meter);

    for (int step = 0; step < 70; ++step)
    {
        // From step 8 on it is silence. The peak set by 1.2 at step 6 runs out its 60 refreshes at
        // step 66, before the loop ends at step 69.
        const float m = magnitudes[juce::jmin (step, 8)];
        recorder->areas.clear();
        recorder->whole = false;
        kqs::feedMeter (meter, m);
        // Repainting everything would also match pixel for pixel, so it is ruled out separately.
        EXPECT_FALSE (recorder->whole);

        // The meter is not opaque: what lies behind it is painted first, as a window does.
        {
            juce::Graphics g (screen);
            // False when nothing was invalidated: then nothing is painted, and the old image must
            // already be right.
            if (g.reduceClipRegion (recorder->areas))
            {
                g.fillAll (juce::Colours::darkgrey);
                meter.paintEntireComponent (g, false);
            }
        }

        const auto whole = paint (meter);
        int off = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                off += screen.getPixelAt (x, y) == whole.getPixelAt (x, y) ? 0 : 1;
        ASSERT_EQ (off, 0) << "step " << step << ", magnitude " << m;

        // Step 3 feeds 0.5 for the second time running, so the level falls just 0.9 dB; the
        // repainted area must span fewer than 30 of the 326 rows.
        if (step == 3)
        {
            EXPECT_LT (recorder->areas.getBounds().getHeight(), 30) << "a steady tone moves the bar's top only";
        }
    }

    EXPECT_TRUE (recorder->areas.isEmpty()) << "silence long after the peak fell moves nothing";
}

TEST (ParamControls, SnapshotSkipsMetersAndKeepsItsStorage)
{
    ControlsProcessor proc;
    std::vector<float> values;
    kqs::snapshotParameters (proc, values);
    ASSERT_EQ (values.size(), 6u) << "the meter is left out";
    EXPECT_FLOAT_EQ (values[0], proc.state.getParameter ("c_thr")->getValue());

    // The vector already has its six entries, so a second snapshot must fill them in place,
    // without a new buffer.
    const auto* storage = values.data();
    proc.state.getParameter ("quality")->setValueNotifyingHost (1.0f);
    kqs::snapshotParameters (proc, values);
    EXPECT_EQ (values.data(), storage);
    EXPECT_FLOAT_EQ (values[5], 1.0f);

    EXPECT_TRUE (trc::MeterParams::isMeter (*proc.state.getParameter ("gr")));
    EXPECT_FALSE (trc::MeterParams::isMeter (*proc.state.getParameter ("cut")));
}
