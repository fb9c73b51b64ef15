/*
 * Places and paints a picture logo, and separately draws a text logo with a caption. The owner
 * calls placeIn with its size, which passes the logo's own fractions and image size to boundsIn
 * and sets the result as bounds; paint then fits the picture into whatever bounds it has. The text
 * functions share no state with the picture, but logo and logoTextWidth must use the same fonts
 * and strings for the measured width to hold.
 */
#include "look/Logo.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "resources/KQLogoData.h"
#include <cmath>

KQStudioLogo::KQStudioLogo (float x, float y, float height, bool plate)
    : relX (x), relY (y), relHeight (height), backplate (plate)
{
    setInterceptsMouseClicks (false, false);
    image = juce::ImageCache::getFromMemory (KQLogoData::studio_logo_png, KQLogoData::studio_logo_pngSize);
}

KQStudioLogo::~KQStudioLogo() = default;

void KQStudioLogo::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();

    if (backplate)
    {
        g.setColour (juce::Colour (0xe0141110));
        g.fillRoundedRectangle (0.0f, 0.0f, W, H, 0.18f * H);
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // Close to the padding boundsIn adds, but taken from the padded height: a logo 100 high gets a
    // box of 124, a margin of 12.4 and so 99.2 for the picture.
    const float p = backplate ? 0.1f * H : 0.0f;
    const juce::Rectangle<float> area (p, p, juce::jmax (W - 2.0f * p, 0.0f), juce::jmax (H - 2.0f * p, 0.0f));

    // Leaves just the plate, if there is one, and keeps the divisions below away from a zero image
    // size.
    if (! image.isValid())
        return;

    const auto iw = (float) image.getWidth(), ih = (float) image.getHeight();
    // The smaller ratio fits the whole picture without distortion; the offsets below centre it in
    // the spare space.
    const float k = juce::jmin (area.getWidth() / iw, area.getHeight() / ih);
    const float ox = (area.getWidth() - iw * k) * 0.5f + area.getX();
    const float oy = (area.getHeight() - ih * k) * 0.5f + area.getY();
    // Scaling comes first, so that the offsets are in component pixels and are not scaled
    // themselves.
    g.drawImageTransformed (image, juce::AffineTransform::scale (k).translated (ox, oy));
}

template <typename Number>
juce::Rectangle<int> KQStudioLogo::boundsIn (Number W, Number H, Number x, Number y, Number height,
                                             int imageW, int imageH, bool padded, Number minLeft)
{
    if (imageW <= 0 || imageH <= 0)
        return {};

    // The height follows the editor's width, not its height. With W = 1000, a height fraction of
    // 0.05 and a 400 x 100 image, the logo is 200 x 50; padding of 6 on each side makes the box
    // 212 x 62.
    const Number lh = height * W;
    const Number lw = (Number) imageW * lh / (Number) imageH;
    const Number pad = padded ? (Number) 0.12 * lh : (Number) 0;
    // The limit holds for the padded edge and moves the box to the right without narrowing it.
    const Number left = juce::jmax (x * W - pad, minLeft);

    // Ties go to the even neighbour (the default floating-point rounding mode).
    auto r = [] (Number v) { return (int) std::nearbyint (v); };
    return { r (left), r (y * H - pad), r (lw + (Number) 2 * pad), r (lh + (Number) 2 * pad) };
}

template <typename Number>
void KQStudioLogo::placeIn (Number W, Number H, Number minLeft)
{
    if (image.isValid())
        setBounds (boundsIn<Number> (W, H, (Number) relX, (Number) relY, (Number) relHeight,
                                     image.getWidth(), image.getHeight(), backplate, minLeft));
}

// The template bodies are in this source file, so other files can link just the types instantiated
// here; another Number type needs its own lines.
template juce::Rectangle<int> KQStudioLogo::boundsIn<float> (float, float, float, float, float, int, int, bool, float);
template juce::Rectangle<int> KQStudioLogo::boundsIn<double> (double, double, double, double, double, int, int, bool, double);
template void KQStudioLogo::placeIn<float> (float, float, float);
template void KQStudioLogo::placeIn<double> (double, double, double);

void kqs::logo (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption)
{
    const auto brand = kqs::font (18.0f, true);
    g.setFont (brand);
    g.setColour (kqs::cBrand);
    g.drawText ("KQ", juce::Rectangle<float> (area.getX(), area.getY(), area.getWidth(), 24.0f),
                juce::Justification::centredLeft, true);

    // The trailing space is measured too and forms the gap between the two words.
    const float wb = brand.getStringWidthFloat ("KQ ");
    g.setColour (kqs::text);
    g.drawText ("Console 52", juce::Rectangle<float> (area.getX() + wb, area.getY(),
                                                      juce::jmax (area.getWidth() - wb, 0.0f), 24.0f),
                juce::Justification::centredLeft, true);

    g.setColour (kqs::text3);
    g.setFont (kqs::font (11.0f, false));
    g.drawText (caption, juce::Rectangle<float> (area.getX(), area.getY() + 24.0f, area.getWidth(), 14.0f),
                juce::Justification::centredLeft, true);
}

float kqs::logoTextWidth (const juce::String& caption)
{
    // Measures the same pieces that logo draws, including the space after the first word.
    const auto brand = kqs::font (18.0f, true);
    return juce::jmax (brand.getStringWidthFloat ("KQ ") + brand.getStringWidthFloat ("Console 52"),
                       kqs::font (11.0f, false).getStringWidthFloat (caption));
}
