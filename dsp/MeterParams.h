#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <limits>
#include <vector>

namespace trc
{

/** The read-only meter parameters a processor publishes to its host (gain reduction, levels),
    in JUCE's meter categories. They stand after every other parameter, are not saved with the
    state and are not streamed to the console. Updates run on the audio thread. */
class MeterParams
{
public:
    /** One published meter. */
    struct Meter
    {
        juce::AudioParameterFloat* parameter = nullptr; ///< owned by the processor
        float min = 0.0f, max = 1.0f;                   ///< range in the meter's unit
        float last = -1.0f;                             ///< normalised value last sent; -1 so the first update sends
        float lastInput = std::numeric_limits<float>::quiet_NaN(); ///< value of the last update, in the unit
    };

    /** Creates a meter parameter (id, name, category, range min..max, unit label), adds it to the
        processor with addParameter and returns its index in this list. Message thread, at construction. */
    int add (juce::AudioProcessor& processor, const char* id, const char* name,
             juce::AudioProcessorParameter::Category category, float min, float max, const char* unit);

    /** Sends value v (in the meter's unit) normalised and clamped to 0..1 (not a number gives 0),
        but only when it moved by at least 0.002 from the last value sent. Audio thread; most
        calls send nothing, and those return here. */
    void update (int index, float value) noexcept
    {
        if (index < 0 || index >= (int) meters.size())
            return;

        // The same value as last time decides as it did then (sent, or not past the dead band
        // of what was sent): most meters stand still over most blocks.
        auto& m = meters[(size_t) index];
        if (value == m.lastInput)
            return;

        m.lastInput = value;
        const float norm = normalise (value, m.min, m.max);
        if (std::abs (norm - m.last) >= threshold)
            send (m, norm);
    }

    /** True for a parameter in one of JUCE's meter categories (upper 16 bits 2): a read-only
        output that programs, snapshots and the console's lists leave out. */
    static bool isMeter (const juce::AudioProcessorParameter& p) noexcept
    {
        return ((int) p.getCategory() >> 16) == 2;
    }

    /** Normalised value of v over min..max, clamped; not a number gives 0. */
    static float normalise (float v, float min, float max) noexcept
    {
        const float norm = (v - min) / (max - min);
        if (std::isnan (norm))
            return 0.0f;
        return juce::jlimit (0.0f, 1.0f, norm);
    }

    int size() const noexcept { return (int) meters.size(); }
    const Meter& operator[] (int index) const noexcept { return meters[(size_t) index]; }

    /** Smallest change of the normalised value that is sent. */
    static constexpr float threshold = 0.002f;

private:
    void send (Meter& m, float norm) noexcept;

    std::vector<Meter> meters;
    bool notifyListeners = true; // false under AAX, whose wrapper only takes setValue
};

} // namespace trc
