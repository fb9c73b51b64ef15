#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <limits>

/** The studio logo picture, drawn on a dark plate. Clicks pass through it; the
    owning editor places it with relX, relY and relHeight. */
class KQStudioLogo : public juce::Component
{
public:
    KQStudioLogo (float relX, float relY, float relHeight, bool backplate);
    ~KQStudioLogo() override;

    void paint (juce::Graphics&) override;

    /** Where a logo goes in an editor of W x H for an image of imageW x imageH pixels: its
        height relHeight of the width, its left edge at relX of the width but not left of
        minLeft, its top at relY of the height, padded by 0.12 of its height when padded;
        edges rounded to the nearest pixel, ties to the even one. Empty for an empty image.

        Number is the editor's own arithmetic: the strip has always placed its logo in double
        and the mix bus in float, and at some sizes the two round to different pixels. */
    template <typename Number>
    static juce::Rectangle<int> boundsIn (Number W, Number H, Number relX, Number relY, Number relHeight,
                                          int imageW, int imageH, bool padded,
                                          Number minLeft = std::numeric_limits<Number>::lowest());

    /** Places this logo by boundsIn in an editor of W x H, with its own fractions, image
        and plate; without an image it keeps its bounds. */
    template <typename Number>
    void placeIn (Number W, Number H, Number minLeft = std::numeric_limits<Number>::lowest());

    float relX, relY, relHeight;  /**< left and top as fractions of the editor, height as a fraction of its width */
    bool backplate;               /**< draw the plate and a margin around the picture */
    juce::Image image;            /**< the embedded PNG (invalid when it failed to load) */

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KQStudioLogo)
};

namespace kqs
{
/** Draws the brand text "KQ Console 52" with a caption below it in area. */
void logo (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption);

/** How far right of its area's left edge logo's texts reach with this caption (the wider
    of the brand text and the caption), when the area is wide enough for both. */
float logoTextWidth (const juce::String& caption);
}
