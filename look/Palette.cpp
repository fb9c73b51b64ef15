/*
 * Holds the theme colours as mutable globals and overwrites them in place when the theme changes.
 * Code that reads them while painting shows the new set at its next repaint, but a copy keeps the
 * old colour until it is taken again. The starting values repeat the dark branch of applyTheme, so
 * the two have to change together.
 */
#include "look/Palette.h"

namespace kqs
{

juce::Colour bg     { 0xff0f1115 };
juce::Colour card   { 0xff141821 };
juce::Colour cardHi { 0xff1b202b };
juce::Colour track  { 0xff262b36 };
juce::Colour well   { 0xff11141b };
juce::Colour line   { 0xff222733 };
juce::Colour text   { 0xfff2f4f8 };
juce::Colour text2  { 0xffc3c8d2 };
juce::Colour text3  { 0xff6f7787 };
juce::Colour text4  { 0xff4a5161 };
juce::Colour cOut   { 0xfff2f4f8 };

bool darkTheme = true;
bool mono = false;

// Leaves darkTheme and mono alone; the caller sets them alongside.
void applyTheme (bool dark)
{
    bg     = juce::Colour (dark ? 0xff0f1115 : 0xfff4f5f7);
    card   = juce::Colour (dark ? 0xff141821 : 0xffffffff);
    cardHi = juce::Colour (dark ? 0xff1b202b : 0xfff0f2f5);
    track  = juce::Colour (dark ? 0xff262b36 : 0xffe2e5ea);
    well   = juce::Colour (dark ? 0xff11141b : 0xfffafbfc);
    line   = juce::Colour (dark ? 0xff222733 : 0xffe6e8ec);
    text   = juce::Colour (dark ? 0xfff2f4f8 : 0xff111318);
    text2  = juce::Colour (dark ? 0xffc3c8d2 : 0xff3a3f4a);
    text3  = juce::Colour (dark ? 0xff6f7787 : 0xff7a8191);
    text4  = juce::Colour (dark ? 0xff4a5161 : 0xffa3a9b4);
    // Equals text in the dark theme but text2 in the light one.
    cOut   = juce::Colour (dark ? 0xfff2f4f8 : 0xff3a3f4a);
}

} // namespace kqs
