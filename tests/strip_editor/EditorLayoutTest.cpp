// The editor window: its sizes and limits per layout preference, the width hysteresis of the
// automatic layout, the posted layout pass, and the counts it keeps in the processor.
#include "PanelFixture.h"
#include "strip_editor/TREditor.h"

using namespace paneltest;

namespace
{
    /** Runs what the editor posted to the message thread. */
    void runPosted()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    struct Limits { int minW, minH, maxW, maxH; };

    Limits limitsOf (TREditor& e)
    {
        auto* c = e.getConstrainer();
        return { c->getMinimumWidth(), c->getMinimumHeight(), c->getMaximumWidth(), c->getMaximumHeight() };
    }

    class EditorWindow : public PanelTest {};
}

TEST_F (EditorWindow, OpensAtTheSizeAndLimitsOfItsLayoutPreference)
{
    struct Case { int layout; int w, h; Limits limits; bool meterOnly; };
    const Case cases[] {
        { 0, 1180, 740, { 472, 296, 1888, 1184 }, false },
        { 1, 1180, 740, { 472, 296, 1888, 1184 }, false },
        { 2, 300, 560, { 210, 392, 480, 896 }, true },
    };

    for (const auto& c : cases)
    {
        resetPrefs (c.layout);
        auto p = makeStrip();
        TREditor editor (*p);
        runPosted();

        EXPECT_EQ (editor.getWidth(), c.w) << c.layout;
        EXPECT_EQ (editor.getHeight(), c.h) << c.layout;
        const auto l = limitsOf (editor);
        EXPECT_EQ (l.minW, c.limits.minW) << c.layout;
        EXPECT_EQ (l.minH, c.limits.minH) << c.layout;
        EXPECT_EQ (l.maxW, c.limits.maxW) << c.layout;
        EXPECT_EQ (l.maxH, c.limits.maxH) << c.layout;
        EXPECT_DOUBLE_EQ (editor.getConstrainer()->getFixedAspectRatio(), (double) c.w / c.h) << c.layout;
        EXPECT_EQ (editor.panel.meterOnly, c.meterOnly) << c.layout;
        EXPECT_EQ (editor.panel.getWidth(), c.meterOnly ? 300 : 1180) << c.layout;
        EXPECT_FLOAT_EQ (editor.panel.getTransform().mat00, 1.0f) << c.layout;
    }
}

TEST_F (EditorWindow, AutomaticLayoutKeepsItsChoiceBetween440And559Pixels)
{
    // Each step resizes as a host would and lets the posted layout pass run.
    struct Step { int width; bool meterOnly; int w, h; };
    const Step steps[] {
        { 900, false, 900, 740 },    // full stays full
        { 560, false, 560, 740 },
        { 559, true, 300, 560 },     // below 560: meters only, at its nominal size
        { 439, true, 439, 560 },     // meters stay up to 439
        { 500, false, 708, 444 },    // 440 or more: full, at 60 % of its nominal size
        { 440, true, 300, 560 },     // 440 is below 560 again
        { 440, false, 708, 444 },
    };

    auto p = makeStrip();
    TREditor editor (*p);
    runPosted();

    for (const auto& s : steps)
    {
        editor.setSize (s.width, editor.getHeight());
        runPosted();
        EXPECT_EQ (editor.panel.meterOnly, s.meterOnly) << s.width;
        EXPECT_EQ (editor.getWidth(), s.w) << s.width;
        EXPECT_EQ (editor.getHeight(), s.h) << s.width;
    }

    // Back to the full layout by width, the limits stay 40 % ... 160 % of the nominal size,
    // so that the window can be narrowed below 560 again.
    const auto l = limitsOf (editor);
    EXPECT_EQ (l.minW, 472);
    EXPECT_EQ (l.minH, 296);
    EXPECT_EQ (l.maxW, 1888);
    EXPECT_EQ (l.maxH, 1184);
}

TEST_F (EditorWindow, AutomaticLayoutSwitchesEveryTime)
{
    // Each round narrows the window as a user drags it (the constrainer in the way) and widens
    // it again. The second case reaches the full layout through the preference "always full"
    // (whose 70 % limits hold it at 826 or more) before the preference becomes automatic.
    for (const int startLayout : { 0, 2 })
    {
        SCOPED_TRACE (startLayout);
        resetPrefs (startLayout);
        auto p = makeStrip();
        TREditor editor (*p);
        runPosted();

        if (startLayout == 2)
        {
            kqs::Prefs::get().layout = 1;
            editor.applyLayout();
            ASSERT_FALSE (editor.panel.meterOnly);
            EXPECT_EQ (limitsOf (editor).minW, 826) << "the preference's own switch keeps 70 %";
            kqs::Prefs::get().layout = 0;
            editor.applyLayout();
        }

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (round);
            editor.setBoundsConstrained (editor.getBounds().withSize (500, 313));
            runPosted();
            EXPECT_TRUE (editor.panel.meterOnly) << "narrowed to " << editor.getWidth();
            EXPECT_EQ (editor.getWidth(), 300);

            editor.setBoundsConstrained (editor.getBounds().withSize (460, 859));
            runPosted();
            EXPECT_FALSE (editor.panel.meterOnly) << "widened to " << editor.getWidth();
            EXPECT_EQ (editor.getWidth(), 708);
            EXPECT_EQ (editor.getHeight(), 444);
            EXPECT_LT (limitsOf (editor).minW, 560);
        }
    }
}

TEST_F (EditorWindow, TheLayoutPassRunsAfterTheResizeAndNotAfterTheEditor)
{
    auto p = makeStrip();
    {
        TREditor editor (*p);
        runPosted();
        editor.setSize (500, 313);
        EXPECT_FALSE (editor.panel.meterOnly) << "the pass is posted, not run inside the host's resize";
        runPosted();
        EXPECT_TRUE (editor.panel.meterOnly);
    }

    // A pass posted by an editor that is gone by the time it runs does nothing.
    auto editor = std::make_unique<TREditor> (*p);
    editor->setSize (400, 250);
    editor.reset();
    runPosted();
    EXPECT_EQ (p->openEditors.load(), 0);
}

TEST_F (EditorWindow, ThePanelIsScaledByWidthOverItsNominalWidth)
{
    auto p = makeStrip();
    TREditor editor (*p);
    runPosted();

    editor.setSize (1888, 1184);
    runPosted();
    EXPECT_FLOAT_EQ (editor.panel.getTransform().mat00, 1.6f);
    EXPECT_FLOAT_EQ (editor.panel.getTransform().mat11, 1.6f);
    EXPECT_EQ (editor.panel.getWidth(), 1180) << "drawn at its nominal layout";

    // A window of no width keeps a scale that can be inverted.
    editor.setSize (0, 0);
    EXPECT_FALSE (editor.panel.getTransform().isSingularity());
    const auto p0 = editor.panel.getLocalPoint (&editor, juce::Point<float> (10.0f, 10.0f));
    EXPECT_TRUE (std::isfinite (p0.x) && std::isfinite (p0.y));
    runPosted();

    editor.setSize (300, 560);
    runPosted();
    editor.setSize (420, 784);
    runPosted();
    ASSERT_TRUE (editor.panel.meterOnly);
    EXPECT_FLOAT_EQ (editor.panel.getTransform().mat00, 1.4f);
}

TEST_F (EditorWindow, MeterOnlyLayoutShowsOnlyMetersFaderAndSwitches)
{
    resetPrefs (2);
    auto p = makeStrip();
    TREditor editor (*p);
    auto& panel = editor.panel;
    panel.tick();

    const juce::Component* shown[] { &panel.optionsButton, &panel.faderSlider, &panel.inputMeter,
                                     &panel.outputMeter, &panel.pills["cut"]->button,
                                     &panel.pills["bypass"]->button };

    for (auto* child : panel.getChildren())
    {
        const bool kept = std::find (std::begin (shown), std::end (shown), child) != std::end (shown);
        EXPECT_EQ (child->isVisible(), kept) << child->getName() << " " << typeid (*child).name();
    }

    EXPECT_FALSE (panel.presetBox.isVisible());
    EXPECT_FALSE (panel.eqGraph.isVisible());
    EXPECT_EQ (panel.pills["cut"]->button.getBounds(), juce::Rectangle<int> (14, 520, 132, 24));
}

TEST_F (EditorWindow, APreferenceChangedInAnotherProgramSwitchesTheLayoutOnALaterTick)
{
    resetPrefs (2);
    auto p = makeStrip();
    TREditor editor (*p);
    ASSERT_TRUE (editor.panel.meterOnly);

    // Another program writes the file; this one sees it on its next poll.
    auto f = kqs::Prefs::file();
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("<KQC52 theme=\"2\" mono=\"0\" layout=\"1\" analyzer=\"0\"/>");
    kqs::Prefs::get().polled = false;
    editor.panel.tick();
    runPosted();

    EXPECT_FALSE (editor.panel.meterOnly);
    EXPECT_EQ (editor.getWidth(), 708);
    EXPECT_EQ (editor.getHeight(), 444);
    EXPECT_TRUE (editor.panel.bars["m1f"]->slider.isVisible()) << "the selected band is shown again";
    EXPECT_FALSE (editor.panel.bars["lf"]->slider.isVisible());
}

TEST_F (EditorWindow, CountsItselfInTheOpenEditorsAndEndsBandListening)
{
    auto p = makeStrip();
    auto first = std::make_unique<TREditor> (*p);
    auto second = std::make_unique<TREditor> (*p);
    EXPECT_EQ (p->openEditors.load(), 2);

    p->listenBand = 2;
    second.reset();
    EXPECT_EQ (p->openEditors.load(), 1);
    EXPECT_EQ (p->listenBand.load(), -1) << "closing an editor stops band listening";

    first.reset();
    EXPECT_EQ (p->openEditors.load(), 0);

    // The same for a panel alone, as the desk's detail view holds it.
    p->listenBand = 1;
    {
        StripPanel panel (*p);
        panel.fromConsole = true;
        panel.tick();
    }
    EXPECT_EQ (p->listenBand.load(), -1);
}
