/*
 * Lays out the strip's host parameters and the texts their values are shown with. Many knobs store
 * a bare position, so the helpers at the top work out the frequency, gain or Q that a position
 * stands for from the resistances of the pot. Those results go into the display text alone; what
 * the host and the saved state hold stays the position. createStripLayout then adds the parameters
 * one after another, and that order is part of its contract.
 */
#include "engine/Parameters.h"
#include "dsp/Dynamics.h"
#include "dsp/StripSettings.h"
#include <algorithm>
#include <cmath>

namespace trc
{
namespace
{
    double clamp01 (double v) { return juce::jlimit (0.0, 1.0, v); }

    // The frequency pot of an equaliser band: a 2.2 k pot over 270 R, shunted by 910 R.
    double bandHz (int band, double position)
    {
        // The pot is a voltage divider, and the frequency follows its ratio. Position 0 gives 270
        // R beside 910 R = 208 R, so 208 / 2408 = 0.086; the middle gives 547 / 1647 = 0.33;
        // position 1 gives 1. A band thus spans a little under 12:1, and bandCap moves that span
        // up or down.
        const auto p = clamp01 (position);
        const auto upper = 2200.0 * (1.0 - p);
        double ratio = 1.0;
        if (upper > 0.0)
        {
            const auto lower = 2200.0 * p + 270.0;
            const auto shunted = lower * 910.0 / (lower + 910.0);
            ratio = shunted / (upper + shunted);
        }
        return ratio / (5717.698629533424 * bandCap (band));
    }

    // The gain pot of an equaliser band: 10 k with each leg shunted by 4.7 k.
    double gainPotDb (double position)
    {
        // The two ends are set by hand because a leg of 0 ohms would divide by zero in ga or gb.
        // They are the limits the formula approaches, so the curve has no jump there.
        const auto p = clamp01 (position);
        double boost = 0.0, cut = 1.0;
        if (p >= 1.0)
        {
            boost = 1.0;
            cut = 0.0;
        }
        else if (p > 0.0)
        {
            const auto a = 10000.0 * (1.0 - p);
            const auto b = 10000.0 * p;
            // Conductance of each leg with its 4.7 k in parallel: 1 / a + 1 / 4700.
            const auto ga = (a + 4700.0) / (a * 4700.0);
            const auto gb = (b + 4700.0) / (b * 4700.0);
            const auto sum = ga + gb + 0.0001;
            boost = ga / sum;
            cut = gb / sum;
        }
        constexpr double k = 6.409090909090909;
        // In the middle boost equals cut, the ratio is exactly 1 and the text "+0.0 dB". At
        // position 1 it is 7.41 / 1, about +17.4 dB, and at position 0 the inverse, about -17.4
        // dB.
        const auto ratio = (1.0 + k * boost) / (1.0 + k * cut);
        return 20.0 * std::log10 (std::max (ratio, 1e-12));
    }

    double bandQ (double position)
    {
        // Q runs from about 0.56 at position 0 through 2.0 in the middle to 9.4 at position 1. The
        // 470 keeps the divisor above zero when b is 0, and the 820 keeps the width above zero
        // when a is 0.
        const auto p = clamp01 (position);
        const auto a = 4700.0 * (1.0 - p);
        const auto b = 4700.0 * p;
        const auto width = (820.0 * a / (b + 470.0) + a + 820.0) * 0.23404255319148937 / 1800.0;
        return 1.0 / width;
    }

    using TextFunction = std::function<juce::String (float, int)>;

    // The band number is captured by value, since the returned function lives on in its parameter
    // after the layout is built.
    TextFunction bandFrequencyText (int band)
    {
        return [band] (float v, int) { return hz (bandHz (band, v)); };
    }
}

// A parameter added, removed or moved here shifts the ones behind it, the meter parameters
// included, and kStripParameterCount has to agree with the number of calls. The ids are the keys
// the values are saved and looked up under.
juce::AudioProcessorValueTreeState::ParameterLayout createStripLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const ParameterAdder params { layout };

    const TextFunction decibel = [] (float v, int) { return db (v); };
    const TextFunction dbu = [] (float v, int) { return juce::String ((double) v, 1) + " dBu"; };
    const TextFunction plainDb = [] (float v, int) { return juce::String ((double) v, 1) + " dB"; };
    const TextFunction bandGain = [] (float v, int) { return db (gainPotDb (v)); };
    const TextFunction q = [] (float v, int) { return "Q " + juce::String (bandQ (v), 2); };
    const TextFunction percent = [] (float v, int) { return nint ((double) v * 100.0) + "%"; };

    params.addFloat ("trim", "IN Line Trim", -10.0f, 10.0f, 0.0f, decibel);
    params.addSwitch ("phase", "IN Phase", false);
    params.addSwitch ("hpf_on", "FLT HPF In", false);
    params.addFloat ("hpf", "FLT HPF Freq", 0.0f, 1.0f, 0.0f, [] (float v, int) { return hz (hpfHz (v)); });
    params.addSwitch ("lpf_on", "FLT LPF In", false);
    params.addFloat ("lpf", "FLT LPF Freq", 0.0f, 1.0f, 1.0f, [] (float v, int) { return hz (lpfHz (v)); });

    params.addSwitch ("c_on", "DYN Comp In", false);
    params.addFloat ("c_thr", "DYN Comp Threshold", -10.0f, 20.0f, 10.0f, dbu);
    params.addSwitch ("c_pull", "DYN Comp Pull -20", false);
    params.addFloat ("c_rat", "DYN Comp Ratio", 0.0f, 10.0f, 4.0f, [] (float v, int) { return ratioText (v); });
    params.addSwitch ("c_fast", "DYN Comp Fast", false);
    params.addFloat ("c_rel", "DYN Comp Release", 0.0f, 10.0f, 4.0f, [] (float v, int)
    {
        // AUTO takes the end of the travel above 9.9. The single-precision 9.9 lies just below the
        // double it is compared with, so it still reads "3.00 s".
        return (double) v >= 9.9 ? juce::String ("AUTO") : releaseText (v);
    });
    params.addFloat ("c_gain", "DYN Comp Make-up", 0.0f, 30.0f, 0.0f, decibel);
    params.addSwitch ("link", "DYN Stereo Link", true);

    params.addSwitch ("g_on", "DYN Gate In", false);
    params.addFloat ("g_thr", "DYN Gate Threshold", -25.0f, 15.0f, -10.0f, dbu);
    params.addSwitch ("g_pull", "DYN Gate Pull -30", false);
    params.addFloat ("g_range", "DYN Gate Range", 0.0f, 50.0f, 30.0f, plainDb);
    params.addFloat ("g_hyst", "DYN Gate Hysteresis", 0.0f, 20.0f, 4.0f, plainDb);
    // The range stops at 9.9, so this release has no AUTO end.
    params.addFloat ("g_rel", "DYN Gate Release", 0.0f, 9.9f, 3.0f, [] (float v, int) { return releaseText (v); });
    params.addSwitch ("g_exp", "DYN Gate Expand", false);
    params.addSwitch ("g_fast", "DYN Gate Fast", false);
    params.addSwitch ("g_inv", "DYN Gate Invert", false);
    params.addSwitch ("g_key", "DYN Gate Key", false);

    params.addSwitch ("eq_on", "EQ In", false);
    params.addSwitch ("eq_dyn", "EQ to Sidechain", false);
    params.addFloat ("lf", "EQ LF Freq", 0.0f, 1.0f, 0.4f, bandFrequencyText (0));
    params.addFloat ("lg", "EQ LF Gain", 0.0f, 1.0f, 0.5f, bandGain);
    params.addFloat ("m1f", "EQ LMF Freq", 0.0f, 1.0f, 0.4f, bandFrequencyText (1));
    params.addFloat ("m1g", "EQ LMF Gain", 0.0f, 1.0f, 0.5f, bandGain);
    params.addFloat ("m2f", "EQ HMF Freq", 0.0f, 1.0f, 0.4f, bandFrequencyText (2));
    params.addFloat ("m2g", "EQ HMF Gain", 0.0f, 1.0f, 0.5f, bandGain);
    params.addFloat ("hf", "EQ HF Freq", 0.0f, 1.0f, 0.4f, bandFrequencyText (3));
    params.addFloat ("hg", "EQ HF Gain", 0.0f, 1.0f, 0.5f, bandGain);
    params.addFloat ("m1q", "EQ LMF Q", 0.0f, 1.0f, 0.5f, q);
    params.addFloat ("m2q", "EQ HMF Q", 0.0f, 1.0f, 0.5f, q);
    params.addSwitch ("l_hiq", "EQ LF HiQ", false);
    params.addSwitch ("l_shelf", "EQ LF Shelf", false);
    params.addSwitch ("h_hiq", "EQ HF HiQ", false);
    params.addSwitch ("h_shelf", "EQ HF Shelf", false);

    // Skewed so that -12 dB sits at the middle of the fader's travel.
    params.addFloat ("fader", "OUT Fader", -90.0f, 10.0f, 0.0f, [] (float v, int)
    {
        // The lowest 0.1 dB of the travel reads as silence; -89.8 still shows "-89.8 dB".
        return v <= -89.9f ? juce::String ("-inf") : db (v);
    }, 2.789758f);
    params.addSwitch ("cut", "OUT Cut", false);
    params.addSwitch ("bypass", "Bypass", false);

    params.addChoice ("ch_engine", "CHR Engine", { "Off (V3)", "Channel9 Tarn", "Tarnrland" });
    // The stored 0 ... 1 reads as 0% ... 200%, so the default of 0.5 is "100%".
    params.addFloat ("ch_drive", "CHR Drive", 0.0f, 1.0f, 0.5f, [] (float v, int) { return nint ((double) v * 200.0) + "%"; });
    // Shown on a scale of 0 ... 3: the default 0.3333 gives 0.9999, "1.00".
    params.addFloat ("ch_pers", "CHR Personality", 0.0f, 1.0f, 0.3333f, [] (float v, int) { return juce::String ((double) v * 3.0, 2); });
    params.addFloat ("ch_hard", "CHR Hardness", 0.0f, 1.0f, 0.74f, [] (float v, int) { return juce::String ((double) v, 2); });
    params.addFloat ("ch_push", "CHR Push", 0.0f, 18.0f, 0.0f, [] (float v, int) { return "+" + juce::String ((double) v, 1) + " dB"; });
    params.addFloat ("ch_bloom", "CHR Thermal Bloom", 0.0f, 1.0f, 0.0f, percent);
    params.addFloat ("ch_depth", "CHR 3D Depth", 0.0f, 1.0f, 0.0f, percent);
    params.addSwitch ("ch_tol", "CHR Tolerances", true);
    // The default 0.5 gives 4999.5, which rounds to the even neighbour: "#5000".
    params.addFloat ("ch_seed", "CHR Seed", 0.0f, 1.0f, 0.5f, [] (float v, int) { return "#" + nint ((double) v * 9999.0); });
    // The first item is the default, so a new strip runs at 2x.
    params.addChoice ("quality", "OUT Oversampling", { "2x", "4x" });

    return layout;
}
}
