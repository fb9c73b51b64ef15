#pragma once
#include <juce_graphics/juce_graphics.h>

/** The shared palette of every KQ-Console 52 user interface. */
namespace kqs
{

// Section accents and fixed colours; the same in both themes.
inline const juce::Colour cInput  { 0xffa9b0bd };  /**< input section; default accent of controls */
inline const juce::Colour cFilter { 0xff2fbfb2 };  /**< filter section */
inline const juce::Colour cComp   { 0xfff5b81c };  /**< compressor section and graph */
inline const juce::Colour cGate   { 0xffa07cf0 };  /**< gate section */
inline const juce::Colour cLF     { 0xff5b8cff };  /**< EQ band LF */
inline const juce::Colour cLMF    { 0xff2fcf74 };  /**< EQ band LMF */
inline const juce::Colour cHMF    { 0xffff8a3d };  /**< EQ band HMF */
inline const juce::Colour cHF     { 0xffff5a4e };  /**< EQ band HF */
inline const juce::Colour cChar   { 0xffff6fae };  /**< character section */
inline const juce::Colour cBrand  { 0xff7c8cff };  /**< brand, highlight, focus; the one accent in mono mode */
inline const juce::Colour cDanger { 0xffff4d4d };  /**< toggled buttons marked "red" */
inline const juce::Colour mGreen  { 0xff3ddc84 };  /**< meter gradient, low part */
inline const juce::Colour mAmber  { 0xffffc53d };  /**< meter gradient, middle */
inline const juce::Colour mRed    { 0xffff4d4d };  /**< meter top, clip peak, positive scale marks */

// Theme colours: rewritten by Prefs::sync when the theme changes; dark until then.
extern juce::Colour bg;      /**< window background */
extern juce::Colour card;    /**< panels, combo boxes, menus, alert windows */
extern juce::Colour cardHi;  /**< hovered or pressed buttons, knob body */
extern juce::Colour track;   /**< slider and meter tracks, button outlines */
extern juce::Colour well;    /**< recessed areas: graphs, text editors, bubbles */
extern juce::Colour line;    /**< outlines and grid lines */
extern juce::Colour text;    /**< primary text */
extern juce::Colour text2;   /**< secondary text */
extern juce::Colour text3;   /**< tertiary text, captions */
extern juce::Colour text4;   /**< faint text, scale marks, disabled */
extern juce::Colour cOut;    /**< output section */

/** The theme in force (written only by Prefs::sync). */
extern bool darkTheme;
/** The colour mode in force: every section accent is cBrand (written only by Prefs::sync). */
extern bool mono;

/** Writes the eleven theme colours of the light or the dark theme. */
void applyTheme (bool dark);

/** A section colour as the panels paint it: cBrand in mono mode, the colour itself otherwise. */
inline juce::Colour section (juce::Colour c)  { return mono ? cBrand : c; }

} // namespace kqs
