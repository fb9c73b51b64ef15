#pragma once
// What a panel's refresh asks to repaint, for the tests that check it repaints only what moved.
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

/** Records what a component and its children ask to repaint, instead of caching anything. */
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { whole = true; return true; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
    void releaseResources() override {}
    void clear() { whole = false; areas.clear(); }

    /** The areas asked for, as one region. */
    juce::RectangleList<int> region() const
    {
        juce::RectangleList<int> list;
        for (const auto& area : areas)
            list.add (area);
        return list;
    }

    bool whole = false;
    std::vector<juce::Rectangle<int>> areas;
};

/** Gives c a recorder, which c owns from then on. */
inline RepaintRecorder& recordRepaints (juce::Component& c)
{
    auto* r = new RepaintRecorder();
    c.setCachedComponentImage (r);
    return *r;
}
