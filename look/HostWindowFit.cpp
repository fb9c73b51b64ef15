/*
 * Fits an editor into the window it sits in, or leaves the decision to JUCE's default constrainer.
 * fitToLv2HostWindow installs the fitting constrainer with the limits set so far,
 * setEditorSizeLimits changes the limits on whichever constrainer is in use, and scaleToWidth
 * stretches a drawn panel to a given width.
 */
#include "look/HostWindowFit.h"
#include <cmath>

namespace kqs
{
void HostWindowConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                         const juce::Rectangle<int>& limits, bool isStretchingTop,
                                         bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // The window is measured in the editor's own units, so a scale transform on the editor is
    // taken out before the sizes are compared below.
    auto* window = editor.getParentComponent();
    const auto area = window != nullptr ? editor.getLocalArea (window, window->getLocalBounds())
                                        : juce::Rectangle<int>();

    if (window == nullptr || area.isEmpty() || bounds.getWidth() != area.getWidth()
        || bounds.getHeight() != area.getHeight())
    {
        juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop,
                                                       isStretchingLeft, isStretchingBottom, isStretchingRight);
        return;
    }

    // Rounded down, so that the panel never reaches past the window's edge.
    int w = juce::jmin (getMaximumWidth(), area.getWidth());
    int h = juce::jmin (getMaximumHeight(), area.getHeight());

    if (const double aspect = getFixedAspectRatio(); aspect > 0.0)
    {
        // The width is cut first and the height follows from it. At an aspect of 1.5 a 600 x 500
        // area gives 600 x 400, and a 1000 x 500 area gives 750 x 500.
        w = juce::jmin (w, (int) std::floor (h * aspect));
        h = juce::jmin (h, (int) std::floor (w / aspect + 0.5));
    }

    bounds = { bounds.getX(), bounds.getY(), juce::jmax (1, w), juce::jmax (1, h) };
}

void fitToLv2HostWindow (juce::AudioProcessorEditor& editor, HostWindowConstrainer& constrainer)
{
    if (editor.processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    // Limits and aspect are copied before the swap, because the editor answers with the new
    // constrainer afterwards.
    if (auto* current = editor.getConstrainer())
    {
        constrainer.setSizeLimits (current->getMinimumWidth(), current->getMinimumHeight(),
                                   current->getMaximumWidth(), current->getMaximumHeight());
        constrainer.setFixedAspectRatio (current->getFixedAspectRatio());
    }

    // The editor keeps just the pointer, so the constrainer must outlive its use there.
    editor.setConstrainer (&constrainer);
}

void setEditorSizeLimits (juce::AudioProcessorEditor& editor, int minW, int minH, int maxW, int maxH)
{
    auto* own = dynamic_cast<HostWindowConstrainer*> (editor.getConstrainer());

    if (own == nullptr)
    {
        editor.setResizeLimits (minW, minH, maxW, maxH);
        return;
    }

    own->setSizeLimits (minW, minH, maxW, maxH);
    editor.setBoundsConstrained (editor.getBounds());
}

void scaleToWidth (juce::Component& panel, int width, int nominalWidth)
{
    // Without the casts 600 / 400 would scale by 1 instead of 1.5.
    if (width > 0)
        panel.setTransform (juce::AffineTransform::scale ((float) width / (float) nominalWidth));
}
}
