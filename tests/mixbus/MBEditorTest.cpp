/*
 * Checks the editor window around the mix bus panel: the panel keeps its 900 x 650 layout and is
 * scaled by a transform, while the logo is a sibling placed in window coordinates. Other tests
 * cover the embedded logo data, from lookup by name to decoding, and the tooltip window. The tests
 * that open an editor build their own rail, then the bus, then the editor, and rely on the reverse
 * order of destruction.
 */
#include "MixBusTestUtil.h"
#include "mixbus/MBEditor.h"
#include "resources/KQLogoData.h"
#include "common/Hover.h"

using namespace mbtest;

TEST (MixBusEditor, ScalesThePanelAndPlacesTheLogo)
{
    TestRail rail;
    MBProcessor bus (rail.c_str());
    std::unique_ptr<juce::AudioProcessorEditor> editor (bus.createEditor());
    auto* mb = dynamic_cast<MBEditor*> (editor.get());
    ASSERT_NE (mb, nullptr);
    // Without an image the logo gets empty bounds, so the rectangles below would fail for the
    // wrong reason.
    ASSERT_TRUE (mb->logo.image.isValid());

    struct Size { int w, h; float scale; juce::Rectangle<int> logo; };
    // The logo is placed from unrounded coordinates, so a row cannot be had by scaling the first
    // one: 293 x 1.6 is 468.8, yet the third row expects 468. At 0.6 the two happen to agree,
    // 175.8 giving 176.
    for (const auto& s : { Size { 900, 650, 1.0f, { 293, 12, 158, 45 } },
                           Size { 540, 390, 0.6f, { 176, 7, 95, 27 } },
                           Size { 1440, 1040, 1.6f, { 468, 19, 253, 71 } } })
    {
        mb->setSize (s.w, s.h);
        EXPECT_EQ (mb->logo.getBounds(), s.logo) << s.w;
        // The panel's own bounds stay fixed at any window size; its children never have to be laid
        // out again, as only the transform changes.
        EXPECT_EQ (mb->panel.getBounds(), juce::Rectangle<int> (0, 0, 900, 650));
        EXPECT_EQ (mb->panel.getTransform(), juce::AffineTransform::scale (s.scale)) << s.w;
        EXPECT_GT (mb->getIndexOfChildComponent (&mb->logo), mb->getIndexOfChildComponent (&mb->panel))
            << "the logo lies over the panel (only the resizer corner is above it)";
    }

    // Outside the limits or off the aspect, the constrainer corrects the size.
    struct Ask { juce::Rectangle<int> asked; int w, h; };
    // setSize goes past the constrainer, so this uses setBoundsConstrained. Both requests are
    // square and come back at 18:13, one at the largest size and one at the smallest.
    for (const auto& a : { Ask { { 0, 0, 3000, 3000 }, 1440, 1040 }, Ask { { 0, 0, 100, 100 }, 540, 390 } })
    {
        mb->setBoundsConstrained (a.asked);
        EXPECT_EQ (mb->getWidth(), a.w);
        EXPECT_EQ (mb->getHeight(), a.h);
        // mat00 is the horizontal scale: 1440 / 900 is 1.6 and 540 / 900 is 0.6.
        EXPECT_FLOAT_EQ (mb->panel.getTransform().mat00, (float) a.w / 900.0f);
    }

    EXPECT_TRUE (MBEditor::logoBounds (900.0f, 650.0f, 0, 0, true).isEmpty()) << "no image, no place";

    // A window of no size keeps the last scale: the panel's transform stays invertible.
    mb->setSize (0, 0);
    EXPECT_FALSE (mb->panel.getTransform().isSingularity());
    EXPECT_TRUE (mb->logo.getBounds().isEmpty());
}

TEST (MixBusEditor, LogoResource)
{
    // Starting from -1 shows that the lookup really wrote the size.
    int size = -1;
    EXPECT_EQ (KQLogoData::getNamedResource ("studio_logo_png", size), KQLogoData::studio_logo_png);
    EXPECT_EQ (size, KQLogoData::studio_logo_pngSize);
    EXPECT_GT (size, 8);
    // The eight bytes of the PNG signature.
    EXPECT_EQ (juce::MemoryBlock (KQLogoData::studio_logo_png, 8), juce::MemoryBlock ("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ (KQLogoData::studio_logo_png[size], 0) << "followed by one zero byte";

    // Names must match exactly: the file name instead of the resource name, or a name one letter
    // short, finds nothing, and null is accepted as a name not found.
    for (const char* name : { "", (const char*) nullptr, "studio_logo.png", "studio_logo_pn" })
    {
        size = -1;
        EXPECT_EQ (KQLogoData::getNamedResource (name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ (size, 0);
        EXPECT_EQ (KQLogoData::getNamedResourceOriginalFilename (name), nullptr) << (name ? name : "null");
    }

    EXPECT_STREQ (KQLogoData::getNamedResourceOriginalFilename ("studio_logo_png"), "studio_logo.png");
    EXPECT_EQ (KQLogoData::namedResourceListSize, 1);
    EXPECT_STREQ (KQLogoData::namedResourceList[0], "studio_logo_png");
    EXPECT_STREQ (KQLogoData::originalFilenames[0], "studio_logo.png");

    // The signature covers only the start of the data; decoding it and reading the dimensions
    // covers the rest.
    const auto image = juce::ImageFileFormat::loadFrom (KQLogoData::studio_logo_png, (size_t) KQLogoData::studio_logo_pngSize);
    EXPECT_EQ (image.getWidth(), 963);
    EXPECT_EQ (image.getHeight(), 232);
}

TEST (MixBusEditor, ShowsTheTooltipsInThePanelsLook)
{
    TestRail rail;
    MBProcessor bus (rail.c_str());
    MBEditor editor (bus);
    ASSERT_EQ (hover::tooltipWindowsOf (editor).size(), 1u);

    auto* tip = hover::tipShownOver (editor, editor.panel.optionsButton);
    ASSERT_NE (tip, nullptr);
    // Compares addresses: the tip must use the very same look object as the panel, so that it
    // follows the panel's theme.
    EXPECT_EQ (&tip->getLookAndFeel(), &editor.panel.getLookAndFeel());
    EXPECT_EQ (tip->getTipFor (editor.panel.optionsButton), "Tema chiaro / scuro, colori");
    editor.removeFromDesktop();
}
