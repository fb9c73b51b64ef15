#pragma once
// Pixel checks for components painted into images, shared by the drawing tests.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <algorithm>
#include <cstdlib>

namespace pixels
{
    /** Sum of the channel differences of two colours, alpha ignored. */
    inline int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
             + std::abs (a.getBlue() - b.getBlue());
    }

    /** The largest difference of one channel between two colours, alpha ignored. */
    inline int largestStep (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()) });
    }

    /** Passes when a pixel is within tolerance of the expected colour. */
    inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 12)
    {
        if (distance (actual, expected) <= tolerance)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not "
                                             << expected.toDisplayString (false);
    }

    /** How far a pixel has moved from the background towards a colour, 0 ... 1. */
    inline float towards (juce::Colour pixel, juce::Colour background, juce::Colour colour)
    {
        const float d[] { (float) colour.getRed() - background.getRed(),
                          (float) colour.getGreen() - background.getGreen(),
                          (float) colour.getBlue() - background.getBlue() };
        const float p[] { (float) pixel.getRed() - background.getRed(),
                          (float) pixel.getGreen() - background.getGreen(),
                          (float) pixel.getBlue() - background.getBlue() };
        const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        return juce::jlimit (0.0f, 1.0f, (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / len2);
    }

    /** The component with its children, painted over the background into an RGB image. */
    inline juce::Image paintComponent (juce::Component& c, juce::Colour background)
    {
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (background);
        c.paintEntireComponent (g, false);
        return image;
    }
}
