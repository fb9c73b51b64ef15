// The editor window's help: the controls' tooltips show when the mouse rests on them.
#include "PanelFixture.h"
#include "strip_editor/TREditor.h"
#include "common/Hover.h"

using namespace paneltest;

namespace
{
    // Rests the mouse on the options button and checks the tooltip window that appears: it takes
    // the panel's look-and-feel, carries the button's text and stays within the editor's bounds.
    class EditorTooltips : public PanelTest {};
}

TEST_F (EditorTooltips, ShowOverTheControlsInThePanelsLook)
{
    auto p = makeStrip();
    TREditor editor (*p);
    ASSERT_EQ (hover::tooltipWindowsOf (editor).size(), 1u);

    auto* tip = hover::tipShownOver (editor, editor.panel.optionsButton);
    // Stops the test here on null, as the lines below dereference tip.
    ASSERT_NE (tip, nullptr);
    EXPECT_EQ (&tip->getLookAndFeel(), &editor.panel.getLookAndFeel());
    EXPECT_EQ (tip->getTipFor (editor.panel.optionsButton), "Tema chiaro / scuro, colori, layout completo o meter");
    EXPECT_TRUE (editor.getLocalBounds().contains (tip->getBounds()));
    editor.removeFromDesktop();
}
