#pragma once
#include <juce_graphics/juce_graphics.h>

namespace kqs
{

/** Draws s in area with the user interface font, shortened with an ellipsis
    when it does not fit. */
void drawText (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Colour colour,
               float size, bool bold, juce::Justification j = juce::Justification::centredLeft);

/** Draws a panel card: the rounded plate and, unless caption is empty, a dot of
    the section's colour with the caption beside it in the top left corner. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption, juce::Colour dot);

} // namespace kqs
