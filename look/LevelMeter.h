#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/** A vertical bar meter from -40 dB (bottom) to +6 dB (top) with a peak line.
    It computes nothing: the owner writes the values and repaints. */
class LevelMeter : public juce::Component
{
public:
    LevelMeter() = default;
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;

    float level = -100.0f;  /**< displayed level, dB full scale */
    float peak = -100.0f;   /**< peak-hold level, dB full scale */
    int hold = 0;           /**< ticks left before the peak drops (the owner's ballistics) */

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

namespace kqs
{
/** The top of a meter's scale, dB full scale: where the bar is full, and the most a readout of
    a meter shows (the processors' meter parameters also end there). A reading from outside,
    such as a peer's 1e30, so shows as the meter pinned at its end instead of as a figure no
    signal has. */
constexpr float meterTopDb = 6.0f;

/** The same top as a VU reading: 0 VU is +4 dBu, that is -14 dB full scale. */
constexpr float meterTopVu = meterTopDb + 14.0f;

/** Where a level sits on a meter: (L + 40) / 46 of its height from the bottom, limited to 0 ... 1. */
float meterFraction (float levelDb);

/** Draws the dB marks of a LevelMeter to the left of its rectangle. */
void meterScale (juce::Graphics& g, juce::Rectangle<float> meter);

/** One refresh of a meter from the largest magnitude since the last one: the level
    jumps up and falls 0.9 dB per refresh, the peak holds 60 refreshes (about 2 s at
    33 ms). Repaints the rows of the meter where its bar or peak line moved (unless
    repaintMoved is false, for a meter that is out of view) and returns the reading in dB
    (floor -240 dB). */
float feedMeter (LevelMeter& meter, float magnitude, bool repaintMoved = true);

/** The rows a meter's picture changes in between an old level and peak and its current
    ones: around the bar's top with its rounded corners (down to the bottom while the bar is
    too short for them) and around either peak line. Empty when nothing it draws moved. */
juce::Rectangle<int> meterMovedRows (const LevelMeter& meter, float oldLevel, float oldPeak);
}
