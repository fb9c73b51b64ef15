#include "look/Card.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace kqs
{

void drawText (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Colour colour,
               float size, bool bold, juce::Justification j)
{
    g.setColour (colour);
    g.setFont (font (size, bold));
    g.drawText (s, area, j, true);
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption, juce::Colour dot)
{
    g.setColour (card);
    g.fillRoundedRectangle (area, 8.0f);

    if (caption.isEmpty())
        return;

    g.setColour (dot);
    g.fillEllipse (area.getX() + 14.0f, area.getY() + 13.0f, 6.0f, 6.0f);

    // A repaint of a meter or a reading inside the card leaves the caption alone:
    // its letters stay inside its area, so skipping it there changes no pixel.
    const juce::Rectangle<float> captionArea { area.getX() + 26.0f, area.getY() + 8.0f, area.getWidth() - 40.0f,
                                               16.0f };

    if (g.clipRegionIntersects (captionArea.getSmallestIntegerContainer()))
        drawText (g, caption, captionArea, text3, 11.0f, true);
}

} // namespace kqs
