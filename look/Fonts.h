#pragma once
#include <juce_graphics/juce_graphics.h>

namespace kqs
{

/** The user interface font: Helvetica Neue where it exists, otherwise a free
    sans with the same metrics (Nimbus Sans, TeX Gyre Heros), sized so that a
    font height gives Helvetica Neue's text widths and baseline: the fixed
    layouts keep their text widths. Symbols the face lacks (such as the arrows
    and the warning sign) come from DejaVu Sans. Heights are limited to
    0.1 ... 10000. */
juce::Font font (float height, bool bold);

/** The family that font() draws its letters with, as found on this machine. */
juce::String fontFamily();

} // namespace kqs
