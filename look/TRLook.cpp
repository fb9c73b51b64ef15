/*
 * Paints buttons, combo boxes, bars, faders and knobs from the shared palette. The drawing methods
 * read the palette and the component's own properties ("accent", "red", "label", "bipolar", "dim")
 * at paint time, so a change shows at the next repaint. Colours that JUCE looks up by id are
 * copies instead, and refresh has to run again after the palette changes. Linear sliders enter
 * through drawLinearSlider, which hands them to drawBar or drawFader.
 */
#include "look/TRLook.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    bool flag (juce::Component& c, const char* name)
    {
        return (bool) c.getProperties().getWithDefault (name, false);
    }

    // Colour::withAlpha takes either a byte or a float from 0 to 1, and the cast picks the byte.
    // An alpha of 0x59 is 89 of 255, about 35 %.
    juce::Colour withAlphaByte (juce::Colour c, int alpha)
    {
        return c.withAlpha ((juce::uint8) alpha);
    }

    bool disabledOrInside (juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return true;

        return false;
    }
}

juce::Colour accentOf (juce::Component& c, juce::Colour fallback)
{
    // Mono mode overrides both the component's own accent and the fallback.
    if (kqs::mono)
        return kqs::cBrand;

    // The fallback takes the same trip through a string as a stored accent, so one parse serves
    // both. The property must hold what Colour::toString writes.
    const auto text = c.getProperties().getWithDefault ("accent", fallback.toString()).toString();
    return juce::Colour::fromString (text);
}

// Changes only how drawBar paints the component: it stays enabled and still takes the mouse.
// Nothing is repainted from here.
void setDimmed (juce::Component& c, bool dimmed)
{
    static const juce::Identifier dim ("dim");
    auto& props = c.getProperties();

    // A missing property counts as false, so clearing the flag on a component that was never
    // dimmed stores nothing.
    if ((bool) props.getWithDefault (dim, false) != dimmed)
        props.set (dim, dimmed);
}

TRLook::TRLook()
{
    refresh();
}

TRLook::~TRLook() = default;

// Only stores the colours; components already on screen need a repaint to show them.
void TRLook::refresh()
{
    setColour (juce::ComboBox::backgroundColourId, kqs::card);
    setColour (juce::ComboBox::textColourId, kqs::text);
    setColour (juce::ComboBox::outlineColourId, kqs::line);
    setColour (juce::PopupMenu::backgroundColourId, kqs::card);
    setColour (juce::PopupMenu::textColourId, kqs::text2);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (kqs::cBrand, 0x59));
    setColour (juce::PopupMenu::highlightedTextColourId, kqs::text);
    setColour (juce::BubbleComponent::backgroundColourId, kqs::well);
    setColour (juce::BubbleComponent::outlineColourId, kqs::line);
    setColour (juce::TooltipWindow::textColourId, kqs::text);
    setColour (juce::Label::textColourId, kqs::text);
    setColour (juce::AlertWindow::backgroundColourId, kqs::card);
    setColour (juce::AlertWindow::textColourId, kqs::text);
    setColour (juce::AlertWindow::outlineColourId, kqs::line);
    setColour (juce::TextEditor::backgroundColourId, kqs::well);
    setColour (juce::TextEditor::textColourId, kqs::text);
    setColour (juce::TextEditor::outlineColourId, kqs::line);
    setColour (juce::TextEditor::focusedOutlineColourId, kqs::cBrand);
}

// The button's own background colour is ignored; its look depends on the toggle state, the
// properties and the mouse.
void TRLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                   bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    // The inset of one pixel keeps the outline, which straddles the edge, inside the button. The
    // lower limit of 0 covers buttons smaller than the inset.
    const juce::Rectangle<float> r (1.0f, 1.0f,
                                    (float) juce::jmax (button.getWidth() - 2, 0),
                                    (float) juce::jmax (button.getHeight() - 2, 0));
    // A button 24 high gets corners of 6; one 10 high gets 4, half of its inner height, and so has
    // round ends.
    const float corner = juce::jmin (r.getHeight() * 0.5f, 6.0f);

    // Has to come before the plain "on" case, which would otherwise catch red buttons too.
    if (on && flag (button, "red"))
    {
        g.setColour (down ? kqs::cDanger.darker (0.2f) : kqs::cDanger);
        g.fillRoundedRectangle (r, corner);
        return;
    }

    if (on)
    {
        const auto accent = accentOf (button, kqs::cInput);
        // The accent is a thin tint, about 18 % in the dark theme and 14 % in the light one, so
        // the panel shows through.
        g.setColour (withAlphaByte (accent, kqs::darkTheme ? 0x2e : 0x24));
        g.fillRoundedRectangle (r, corner);
        g.setColour (withAlphaByte (accent, 0xb2));
        g.drawRoundedRectangle (r, corner, 1.0f);
        return;
    }

    if (highlighted || down)
    {
        g.setColour (kqs::cardHi);
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (kqs::track);
    g.drawRoundedRectangle (r, corner, 1.0f);
}

void TRLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    const bool on = button.getToggleState();
    const int w = button.getWidth(), h = button.getHeight();

    if (on && flag (button, "red"))
        g.setColour (juce::Colours::white);
    else if (on)
        g.setColour (kqs::darkTheme ? accentOf (button, kqs::cInput)
                                    : accentOf (button, kqs::cInput).darker (0.35f));
    else
        g.setColour (highlighted ? kqs::text : kqs::text2);

    // A button 20 high gets size 10; from a height of 25 on, the size stays at 12.5. Long captions
    // are squeezed to 80 % of their width before they are cut short.
    g.setFont (kqs::font (juce::jmin ((float) h * 0.5f, 12.5f), on));
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (6, 1, juce::jmax (w - 12, 0), juce::jmax (h - 2, 0)),
                      juce::Justification::centred, 1, 0.8f);
}

juce::Font TRLook::getPopupMenuFont()
{
    return kqs::font (14.0f, false);
}

// Paints from the palette directly, so colours set on a single box have no effect on its
// background or outline.
void TRLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (kqs::card);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.5f);
    g.setColour (kqs::line);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), h * 0.5f, 1.0f);

    const float cx = w - 16.0f, cy = h * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 4.5f, cy - 2.0f, cx + 4.5f, cy - 2.0f, cx, cy + 3.5f);
    g.setColour (kqs::text3);
    g.fillPath (arrow);
}

juce::Font TRLook::getComboBoxFont (juce::ComboBox&)
{
    return kqs::font (13.5f, true);
}

void TRLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                               float sliderPos, float, float, juce::Slider::SliderStyle style,
                               juce::Slider& slider)
{
    // Every style other than these two is drawn as a vertical fader. sliderPos is a pixel
    // position: an x for the bar, a y for the fader.
    if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar)
        drawBar (g, sliderPos, slider);
    else
        drawFader (g, x, y, width, height, sliderPos, slider);
}

void TRLook::drawBar (juce::Graphics& g, float sliderPos, juce::Slider& slider)
{
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();
    const auto accent = accentOf (slider, kqs::cInput);
    const bool bipolar = flag (slider, "bipolar");
    const auto label = slider.getProperties().getWithDefault ("label", {}).toString();
    const bool dim = disabledOrInside (slider) || flag (slider, "dim");
    const bool hover = slider.isMouseOverOrDragging();
    // Dimming wins over hovering: a dimmed bar keeps its faint text and slim handle under the
    // mouse.
    const bool active = hover && ! dim;

    // The lowest 10 pixels belong to the track and its handle. Both handle shapes below are 10
    // high and fill exactly that strip, from H - 10 to H.
    const juce::Rectangle<float> textArea (0.0f, 0.0f, W, H - 10.0f);
    g.setColour (active ? kqs::text2 : kqs::text3);
    g.setFont (kqs::font (11.0f, false));
    g.drawText (label, textArea, juce::Justification::centredLeft, true);

    g.setColour (dim ? kqs::text4 : (active ? accent : kqs::text));
    g.setFont (kqs::font (13.0f, active));
    // The text is asked for at each paint, so one that depends on more than the value, such as a
    // switch, is right after a repaint.
    g.drawText (slider.getTextFromValue (slider.getValue()), textArea, juce::Justification::centredRight, true);

    const float trackY = H - 6.5f;
    g.setColour (kqs::track);
    g.fillRoundedRectangle (0.0f, trackY, W, 3.0f, 1.5f);

    const float p = juce::jlimit (0.0f, W, sliderPos);
    // The filled part runs between this origin and the handle, on either side. In a bar 200 wide
    // with the handle at 60, a bipolar fill covers 60 to 100 and a plain one 0 to 60.
    const float o = bipolar ? W * 0.5f : 0.0f;
    const float alpha = dim ? 0.25f : (hover ? 1.0f : 0.8f);
    g.setColour (accent.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    g.fillRoundedRectangle (juce::jmin (p, o), trackY, std::abs (p - o), 3.0f, 1.5f);

    // Drawn after the fill so that the centre mark stays visible on it, and before the handle,
    // which may cover it.
    if (bipolar)
    {
        g.setColour (kqs::text4);
        g.fillRect (W * 0.5f - 0.5f, trackY - 3.0f, 1.0f, 9.0f);
    }

    if (active)
    {
        g.setColour (accent);
        g.fillEllipse (p - 5.0f, trackY + 1.5f - 5.0f, 10.0f, 10.0f);
    }
    else
    {
        g.setColour (dim ? kqs::text4 : kqs::text2);
        g.fillRoundedRectangle (p - 1.5f, trackY - 3.5f, 3.0f, 10.0f, 1.5f);
    }
}

void TRLook::drawFader (juce::Graphics& g, int xi, int yi, int width, int height, float sliderPos,
                        juce::Slider& slider)
{
    const auto x = (float) xi, y = (float) yi, w = (float) width, h = (float) height;
    // The track stands right of the middle to leave room for the scale. With x at 0 and a width of
    // 80 it lies at 49.6: numbers end at 22 and marks run from 26 to 39.6.
    const float trackX = x + 0.62f * w;
    const float bottom = y + h;

    g.setColour (kqs::track);
    g.fillRoundedRectangle (trackX - 1.5f, y - 6.0f, 3.0f, h + 12.0f, 1.5f);

    g.setFont (kqs::font (11.0f, false));

    // The list is fixed and does not follow the slider's range, so a fader with a different range
    // needs other marks.
    for (const double v : { 10.0, 5.0, 0.0, -5.0, -10.0, -20.0, -30.0, -40.0, -60.0, -90.0 })
    {
        // Asking the slider for the proportion keeps the marks true to its skew. With y at 10 and
        // h at 200, a proportion of 0.75 lands at 210 - 150 = 60.
        const float my = bottom - h * (float) slider.valueToProportionOfLength (v);
        const bool zero = v == 0.0;
        g.setColour (zero ? kqs::text2 : kqs::text4);
        g.drawLine (x + 26.0f, my, trackX - 10.0f, my, zero ? 1.4f : 0.8f);

        // The lowest mark shows an infinity sign. The others drop their sign, so 5 and -5 both
        // read "5" and only their place tells them apart.
        const auto mark = v <= -90.0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))
                                     : juce::String (juce::roundToInt (std::abs (v)));
        g.drawText (mark, juce::Rectangle<float> (x, my - 6.0f, 22.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }

    g.setColour (slider.isMouseOverOrDragging() ? kqs::text : kqs::text2);
    const float cw = juce::jmin (w * 0.5f, 40.0f);
    // Only the centre of the cap is held within the travel; its body may reach 9 pixels beyond
    // either end.
    const float cy = juce::jlimit (y, bottom, sliderPos);
    g.fillRoundedRectangle (trackX - cw * 0.5f, cy - 9.0f, cw, 18.0f, 4.0f);

    g.setColour (kqs::bg);
    g.drawLine (trackX - cw * 0.5f + 6.0f, cy, trackX + cw * 0.5f - 6.0f, cy, 1.5f);
}

void TRLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                               float startAngle, float endAngle, juce::Slider& slider)
{
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    // The stroke is 4 wide and reaches 2 pixels outside this radius, which leaves 1 pixel free at
    // the edge.
    const float R = (float) juce::jmin (width, height) * 0.5f - 3.0f;
    const auto accent = accentOf (slider, kqs::cInput);
    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    trackArc.addCentredArc (cx, cy, R, R, 0.0f, startAngle, endAngle, true);
    g.setColour (kqs::track);
    g.strokePath (trackArc, stroke);

    // With angles from 3.6 to 8.4 and a position of 0.75, a is 7.2. A bipolar knob then has its
    // origin at 6.0 and fills from 6.0 to 7.2.
    const float a = startAngle + position * (endAngle - startAngle);
    const float o = flag (slider, "bipolar") ? (startAngle + endAngle) * 0.5f : startAngle;

    // At the origin there is nothing to fill, and the rounded ends of a tiny arc would still leave
    // a dot.
    if (std::abs (a - o) > 0.01f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, R, R, 0.0f, juce::jmin (a, o), juce::jmax (a, o), true);
        g.setColour (accent);
        g.strokePath (valueArc, stroke);
    }

    const float body = R - 6.0f;
    g.setColour (kqs::cardHi);
    g.fillEllipse (cx - body, cy - body, body * 2.0f, body * 2.0f);

    // In a square of 60, R is 27, the body's radius is 21 and the pointer runs from 2.6 to 19.
    // Angles count clockwise from the top, hence sine for x and minus cosine for y.
    const float r0 = (R - 14.0f) * 0.2f, r1 = R - 8.0f;
    g.setColour (kqs::text);
    g.drawLine (cx + r0 * std::sin (a), cy - r0 * std::cos (a),
                cx + r1 * std::sin (a), cy - r1 * std::cos (a), 2.2f);
}

juce::Label* TRLook::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds and sets up the label; only its font is replaced.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (kqs::font (13.0f, true));
    return label;
}
