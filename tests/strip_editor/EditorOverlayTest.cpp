// What the editor window lays over its panel: the studio logo, which covers none of the
// panel's drawing, and the controls' tooltips, which show when the mouse rests on them.
#include "PanelFixture.h"
#include "strip_editor/TREditor.h"
#include "common/Hover.h"
#include <cmath>

using namespace paneltest;

namespace
{
    class EditorOverlay : public PanelTest {};

    /** The pixels of the area (clipped to the image) that are not the background. */
    int drawnIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int drawn = 0;
        const auto a = area.getIntersection (image.getBounds());

        for (int y = a.getY(); y < a.getBottom(); ++y)
            for (int x = a.getX(); x < a.getRight(); ++x)
                drawn += distance (image.getPixelAt (x, y), kqs::bg) > 3 ? 1 : 0;

        return drawn;
    }
}

TEST_F (EditorOverlay, TheLogoCoversNoneOfThePanelsDrawing)
{
    struct Case { int layout, w, h; };
    const Case cases[] { { 2, 300, 560 }, { 2, 210, 392 }, { 2, 480, 896 },
                         { 1, 1180, 740 }, { 1, 826, 518 }, { 1, 1888, 1184 } };

    for (const auto& c : cases)
    {
        resetPrefs (c.layout);
        auto p = makeStrip();
        TREditor editor (*p);
        editor.setSize (c.w, c.h);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_EQ (editor.getWidth(), c.w);
        ASSERT_EQ (editor.panel.meterOnly, c.layout == 2);

        juce::Component* picture = nullptr;
        for (auto* child : editor.getChildren())
            if (dynamic_cast<KQStudioLogo*> (child) != nullptr)
                picture = child;
        ASSERT_NE (picture, nullptr);

        const auto area = picture->getBounds();
        picture->setVisible (false);
        const auto image = paint (editor);

        EXPECT_EQ (drawnIn (image, area), 0) << c.w << " x " << c.h << ": logo at " << area.toString();

        // Its row stays the same, and it moves right only as far as it must.
        const float s = (float) c.w / (float) (c.layout == 2 ? 300 : 1180);
        const double lh = 0.024 * c.w, pad = 0.12 * lh;
        EXPECT_EQ (area.getY(), (int) std::nearbyint (0.015 * c.h - pad)) << c.w;
        const int partX = (int) std::nearbyint (0.15 * c.w - pad);
        EXPECT_GE (area.getX(), partX) << c.w;

        if (area.getX() > partX)
            EXPECT_GT (drawnIn (image, area.withX (area.getX() - juce::roundToInt (8.0f * s))), 0) << c.w;
    }
}

TEST_F (EditorOverlay, TooltipsShowOverTheControlsInThePanelsLook)
{
    auto p = makeStrip();
    TREditor editor (*p);
    ASSERT_EQ (hover::tooltipWindowsOf (editor).size(), 1u);

    auto* tip = hover::tipShownOver (editor, editor.panel.optionsButton);
    ASSERT_NE (tip, nullptr);
    EXPECT_EQ (&tip->getLookAndFeel(), &editor.panel.getLookAndFeel());
    EXPECT_EQ (tip->getTipFor (editor.panel.optionsButton), "Tema chiaro / scuro, colori, layout completo o meter");
    EXPECT_TRUE (editor.getLocalBounds().contains (tip->getBounds()));
    editor.removeFromDesktop();
}
