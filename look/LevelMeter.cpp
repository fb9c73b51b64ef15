/*
 * Turns signal magnitudes into a falling bar with a held peak line and paints both. feedMeter
 * updates the values, asks meterMovedRows which rows changed and repaints those, which brings
 * paint back later. meterFraction is the one mapping from dB to height for bar, peak line, moved
 * rows and scale marks, so they stay aligned when it changes. The rows must cover whatever paint
 * draws differently, or stale pixels remain.
 */
#include "look/LevelMeter.h"
#include "look/Fonts.h"
#include "look/Palette.h"

// Linear in dB: -40 gives 0, -17 gives 0.5 and +6 gives 1.
float kqs::meterFraction (float levelDb)
{
    return juce::jlimit (0.0f, 1.0f, (levelDb + 40.0f) / 46.0f);
}

juce::Rectangle<int> kqs::meterMovedRows (const LevelMeter& meter, float oldLevel, float oldPeak)
{
    const auto W = (float) meter.getWidth(), H = (float) meter.getHeight();
    const float corner = juce::jmin (W * 0.5f, 4.0f);
    // Starts as an inverted range, so that it stays empty unless take widens it.
    float top = H, bottom = 0.0f;

    auto take = [&] (float from, float to)
    {
        top = juce::jmin (top, from);
        bottom = juce::jmax (bottom, to);
    };

    const float fOld = kqs::meterFraction (oldLevel), fNew = kqs::meterFraction (meter.level);

    if (fOld != fNew)
    {
        // y grows downwards, so the shorter bar has the larger y. In a meter 230 high and at least
        // 8 wide, a move from -10 to -5 dB puts the bar's top from 80 to 55 and marks rows 54 to
        // 85, the extra ones covering the edge and the rounded corners.
        const float low = H - juce::jmin (fOld, fNew) * H, high = H - juce::jmax (fOld, fNew) * H;
        take (high - 1.0f, juce::jmin (fOld, fNew) * H < 2.0f * corner + 2.0f ? H : low + corner + 1.0f);
    }

    const bool redOld = oldPeak > -0.05f, redNew = meter.peak > -0.05f;

    if (oldPeak != meter.peak || redOld != redNew)
        for (const float p : { oldPeak, meter.peak })
            if (p > -40.0f)
            {
                const float y = H - kqs::meterFraction (p) * H;
                take (y - 2.0f, y + 2.0f);
            }

    if (! (top < bottom))
        return {};

    return juce::Rectangle<float>::leftTopRightBottom (0.0f, top, W, bottom).getSmallestIntegerContainer()
               .getIntersection (meter.getLocalBounds());
}

float kqs::feedMeter (LevelMeter& meter, float magnitude, bool repaintMoved)
{
    const float oldLevel = meter.level, oldPeak = meter.peak;
    // The floor keeps log10 away from zero. std::max returns its first argument when the
    // comparison fails, so a NaN magnitude also reads as -240 dB.
    const auto r = (float) (20.0 * std::log10 (std::max (1.0e-12, (double) magnitude)));
    // The fall is taken even when it lands below the reading, so a steady tone keeps the
    // bar alive by 0.9 dB instead of freezing it.
    meter.level = meter.level < r ? r : meter.level - 0.9f;

    // The hold counts down only on readings below the peak, because || skips its right side
    // otherwise. After a reset to 60 the 60th lower reading in a row replaces the peak.
    if (r >= meter.peak || meter.hold-- <= 1)
    {
        meter.peak = r;
        meter.hold = 60;
    }

    // Only the rows that moved: a meter is tall, and the panel behind it is painted too.
    if (repaintMoved)
    {
        const auto moved = meterMovedRows (meter, oldLevel, oldPeak);

        if (! moved.isEmpty())
            meter.repaint (moved);
    }

    return r;
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float corner = juce::jmin (W * 0.5f, 4.0f);

    g.setColour (kqs::track);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, corner);

    const float f = kqs::meterFraction (level);

    if (f > 0.0f)
    {
        // Red from 0 dB up, amber halfway down to -8 dB, green below.
        juce::ColourGradient gradient (kqs::mRed, 0.0f, H * (1.0f - 40.0f / 46.0f),
                                       kqs::mGreen, 0.0f, H * (1.0f - 32.0f / 46.0f), false);
        gradient.addColour (0.5, kqs::mAmber);
        // The colours are tied to the meter's height and not to the bar's, so a bar at -20 dB is
        // green throughout.
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (0.0f, H - f * H, W, f * H, corner);
    }

    if (peak > -40.0f)
    {
        const float y = H - kqs::meterFraction (peak) * H;
        g.setColour (peak > -0.05f ? kqs::mRed : kqs::text2);
        g.fillRect (0.0f, y - 1.0f, W, 2.0f);
    }
}

void kqs::meterScale (juce::Graphics& g, juce::Rectangle<float> meter)
{
    g.setFont (kqs::font (10.0f, false));

    for (const int v : { 6, 0, -6, -12, -20, -30, -40 })
    {
        // Each label is 12 high and centred on its mark.
        const float y = meter.getBottom() - meterFraction ((float) v) * meter.getHeight();
        g.setColour (v > 0 ? kqs::mRed : kqs::text4);
        g.drawText (v > 0 ? "+" + juce::String (v) : juce::String (v),
                    juce::Rectangle<float> (meter.getX() - 28.0f, y - 6.0f, 24.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}
