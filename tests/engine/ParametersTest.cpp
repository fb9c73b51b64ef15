/*
 * Pins down the strip's parameter tree as a host sees it: order, ids, names, kinds, ranges,
 * defaults and displayed texts. The tests build the tree on a bare processor, so the strip's own
 * processor takes no part, and compare it with tables written out by hand. Table values are plain
 * ones, in the parameter's own units, whereas JUCE parameters store and format normalised values
 * from 0 to 1, so conversions between the two run through the checks. The two basic formatters are
 * also tested on their own.
 */
#include <gtest/gtest.h>
#include "common/BareProcessor.h"
#include "engine/Parameters.h"
#include <cmath>

namespace
{
    // A bare processor that owns nothing but the strip's parameter tree.
    struct LayoutHost : BareProcessor
    {
        // The tree registers its parameters with the processor passed as *this, whose base class
        // is complete by then. The nullptr means that there is no undo manager.
        LayoutHost() : state (*this, nullptr, "PARAMS", trc::createStripLayout()) {}

        juce::AudioProcessorValueTreeState state;
    };

    // The id must be one the layout declares. The parameter stays with the host, so the reference
    // is valid as long as the host is.
    juce::RangedAudioParameter& param (LayoutHost& host, const char* id)
    {
        auto* p = host.state.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // The text function sees the plain value that a normalised value maps to: the normalised
    // value nearest to mapping exactly onto the plain value a case names.
    float normalisedFor (const juce::RangedAudioParameter& p, float plain)
    {
        // The direct conversion can miss the plain value by a rounding error, because mapping a
        // float to 0 ... 1 and back need not return the same float.
        const auto first = p.convertTo0to1 (plain);
        // Searches outwards from there: step 0 tries the first guess itself, step 3 the third
        // representable float above it and then the third below, up to 15 either way. The nearest
        // hit comes first, which is why the step is the outer loop.
        for (int step = 0; step < 16; ++step)
            for (float direction : { 1.0f, -1.0f })
            {
                auto n = first;
                for (int i = 0; i < step; ++i)
                    n = std::nextafter (n, direction);
                // Exact equality is wanted, since a text may change right next to the value, as at
                // 9.9 on c_rel.
                if (p.convertFrom0to1 (n) == plain)
                    return n;
            }
        // No exact hit: the first guess has to do for values away from a text boundary, and the
        // caller checks how close it is.
        return first;
    }
}

TEST (StripParameters, OrderIdsAndVersionHints)
{
    // The position in this list is part of what is tested: entry i has to match the processor's
    // parameter i, so inserting an id in the middle shifts those behind it.
    const char* const ids[] {
        "trim", "phase", "hpf_on", "hpf", "lpf_on", "lpf", "c_on", "c_thr", "c_pull", "c_rat",
        "c_fast", "c_rel", "c_gain", "link", "g_on", "g_thr", "g_pull", "g_range", "g_hyst", "g_rel",
        "g_exp", "g_fast", "g_inv", "g_key", "eq_on", "eq_dyn", "lf", "lg", "m1f", "m1g",
        "m2f", "m2g", "hf", "hg", "m1q", "m2q", "l_hiq", "l_shelf", "h_hiq", "h_shelf",
        "fader", "cut", "bypass", "ch_engine", "ch_drive", "ch_pers", "ch_hard", "ch_push", "ch_bloom", "ch_depth",
        "ch_tol", "ch_seed", "quality"
    };
    // A change of the declared count stops the build here until the list follows; the size check
    // on the live tree below covers the layout itself.
    static_assert (std::size (ids) == trc::kStripParameterCount);

    LayoutHost host;
    const auto& params = host.getParameters();
    // Fatal, because the loop uses the parameter index to read ids.
    ASSERT_EQ (params.size(), trc::kStripParameterCount);

    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (ids[i])) << "position " << i;
        EXPECT_EQ (p->getVersionHint(), 1) << ids[i];
        EXPECT_TRUE (p->getLabel().isEmpty()) << ids[i];

        // Only the stereo link and the tolerances start switched on.
        if (auto* b = dynamic_cast<juce::AudioParameterBool*> (p))
        {
            // The condition on the right yields the expected start state, true for the two ids and
            // false for the other switches.
            EXPECT_EQ (b->get(), juce::String (ids[i]) == "link" || juce::String (ids[i]) == "ch_tol") << ids[i];
        }
    }
}

TEST (StripParameters, NamesKindsRangesAndDefaults)
{
    enum Kind { Float, Switch, Choice };
    // min, max and def are plain values. A choice runs from 0 to its last index, so the three
    // engines give a max of 2 and the two oversampling factors a max of 1.
    struct Row { const char* id; const char* name; Kind kind; float min, max, def; };
    const Row rows[] {
        { "trim",      "IN Line Trim",        Float,  -10.0f, 10.0f, 0.0f },
        { "phase",     "IN Phase",            Switch,   0.0f,  1.0f, 0.0f },
        { "hpf_on",    "FLT HPF In",          Switch,   0.0f,  1.0f, 0.0f },
        { "hpf",       "FLT HPF Freq",        Float,    0.0f,  1.0f, 0.0f },
        { "lpf_on",    "FLT LPF In",          Switch,   0.0f,  1.0f, 0.0f },
        { "lpf",       "FLT LPF Freq",        Float,    0.0f,  1.0f, 1.0f },
        { "c_on",      "DYN Comp In",         Switch,   0.0f,  1.0f, 0.0f },
        { "c_thr",     "DYN Comp Threshold",  Float,  -10.0f, 20.0f, 10.0f },
        { "c_pull",    "DYN Comp Pull -20",   Switch,   0.0f,  1.0f, 0.0f },
        { "c_rat",     "DYN Comp Ratio",      Float,    0.0f, 10.0f, 4.0f },
        { "c_fast",    "DYN Comp Fast",       Switch,   0.0f,  1.0f, 0.0f },
        { "c_rel",     "DYN Comp Release",    Float,    0.0f, 10.0f, 4.0f },
        { "c_gain",    "DYN Comp Make-up",    Float,    0.0f, 30.0f, 0.0f },
        { "link",      "DYN Stereo Link",     Switch,   0.0f,  1.0f, 1.0f },
        { "g_on",      "DYN Gate In",         Switch,   0.0f,  1.0f, 0.0f },
        { "g_thr",     "DYN Gate Threshold",  Float,  -25.0f, 15.0f, -10.0f },
        { "g_pull",    "DYN Gate Pull -30",   Switch,   0.0f,  1.0f, 0.0f },
        { "g_range",   "DYN Gate Range",      Float,    0.0f, 50.0f, 30.0f },
        { "g_hyst",    "DYN Gate Hysteresis", Float,    0.0f, 20.0f, 4.0f },
        { "g_rel",     "DYN Gate Release",    Float,    0.0f,  9.9f, 3.0f },
        { "g_exp",     "DYN Gate Expand",     Switch,   0.0f,  1.0f, 0.0f },
        { "g_fast",    "DYN Gate Fast",       Switch,   0.0f,  1.0f, 0.0f },
        { "g_inv",     "DYN Gate Invert",     Switch,   0.0f,  1.0f, 0.0f },
        { "g_key",     "DYN Gate Key",        Switch,   0.0f,  1.0f, 0.0f },
        { "eq_on",     "EQ In",               Switch,   0.0f,  1.0f, 0.0f },
        { "eq_dyn",    "EQ to Sidechain",     Switch,   0.0f,  1.0f, 0.0f },
        { "lf",        "EQ LF Freq",          Float,    0.0f,  1.0f, 0.4f },
        { "lg",        "EQ LF Gain",          Float,    0.0f,  1.0f, 0.5f },
        { "m1f",       "EQ LMF Freq",         Float,    0.0f,  1.0f, 0.4f },
        { "m1g",       "EQ LMF Gain",         Float,    0.0f,  1.0f, 0.5f },
        { "m2f",       "EQ HMF Freq",         Float,    0.0f,  1.0f, 0.4f },
        { "m2g",       "EQ HMF Gain",         Float,    0.0f,  1.0f, 0.5f },
        { "hf",        "EQ HF Freq",          Float,    0.0f,  1.0f, 0.4f },
        { "hg",        "EQ HF Gain",          Float,    0.0f,  1.0f, 0.5f },
        { "m1q",       "EQ LMF Q",            Float,    0.0f,  1.0f, 0.5f },
        { "m2q",       "EQ HMF Q",            Float,    0.0f,  1.0f, 0.5f },
        { "l_hiq",     "EQ LF HiQ",           Switch,   0.0f,  1.0f, 0.0f },
        { "l_shelf",   "EQ LF Shelf",         Switch,   0.0f,  1.0f, 0.0f },
        { "h_hiq",     "EQ HF HiQ",           Switch,   0.0f,  1.0f, 0.0f },
        { "h_shelf",   "EQ HF Shelf",         Switch,   0.0f,  1.0f, 0.0f },
        { "fader",     "OUT Fader",           Float,  -90.0f, 10.0f, 0.0f },
        { "cut",       "OUT Cut",             Switch,   0.0f,  1.0f, 0.0f },
        { "bypass",    "Bypass",              Switch,   0.0f,  1.0f, 0.0f },
        { "ch_engine", "CHR Engine",          Choice,   0.0f,  2.0f, 0.0f },
        { "ch_drive",  "CHR Drive",           Float,    0.0f,  1.0f, 0.5f },
        { "ch_pers",   "CHR Personality",     Float,    0.0f,  1.0f, 0.3333f },
        { "ch_hard",   "CHR Hardness",        Float,    0.0f,  1.0f, 0.74f },
        { "ch_push",   "CHR Push",            Float,    0.0f, 18.0f, 0.0f },
        { "ch_bloom",  "CHR Thermal Bloom",   Float,    0.0f,  1.0f, 0.0f },
        { "ch_depth",  "CHR 3D Depth",        Float,    0.0f,  1.0f, 0.0f },
        { "ch_tol",    "CHR Tolerances",      Switch,   0.0f,  1.0f, 1.0f },
        { "ch_seed",   "CHR Seed",            Float,    0.0f,  1.0f, 0.5f },
        { "quality",   "OUT Oversampling",    Choice,   0.0f,  1.0f, 0.0f },
    };
    static_assert (std::size (rows) == trc::kStripParameterCount);

    LayoutHost host;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& p = param (host, row.id);
        EXPECT_EQ (p.getName (100), juce::String (row.name));
        // The three casts are checked against the one listed kind, so a float that turned into a
        // switch fails twice, once for the kind it lost and once for the one it gained.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (&p) != nullptr, row.kind == Float);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr, row.kind == Switch);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr, row.kind == Choice);
        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.min);
        EXPECT_FLOAT_EQ (range.end, row.max);
        // The default is stored normalised and converted back here, so c_thr is compared as 10 and
        // not as 20 / 30.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), row.def);
        if (row.kind == Float)
        {
            // An interval of 0 means no snapping to steps.
            EXPECT_EQ (range.interval, 0.0f);
            // The skew bends the fader's travel: JUCE maps a position p to p^(1 / skew) of the
            // range, so 0.5 gives 0.78 and -90 + 0.78 * 100 = -12 dB.
            EXPECT_FLOAT_EQ (range.skew, juce::String (row.id) == "fader" ? 2.789758f : 1.0f);
        }
    }

    // The index is the value of a choice, so the order of the names matters as much as their
    // spelling: 2 has to stay Tarnrland.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (param (host, "ch_engine")).choices,
               juce::StringArray ({ "Off (V3)", "Channel9 Tarn", "Tarnrland" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (param (host, "quality")).choices,
               juce::StringArray ({ "2x", "4x" }));

    // The fader law puts -12 dB at the middle of its travel.
    EXPECT_NEAR (param (host, "fader").convertFrom0to1 (0.5f), -12.0f, 1e-3f);
}

TEST (StripParameters, Formatters)
{
    struct Case { double x; const char* db; const char* hz; };
    // Each x goes through both functions. The number of kHz decimals also follows the unrounded
    // value: 9999 still gets two and becomes 10.00, while 12500 gets one.
    const Case cases[] {
        { 0.0,     "+0.0 dB",     "0 Hz" },
        { -2.5,    "-2.5 dB",     "-2 Hz" },   // the minus comes from the number; halves go to even
        { 100.5,   "+100.5 dB",   "100 Hz" },
        { 999.7,   "+999.7 dB",   "1000 Hz" }, // kHz is decided on the unrounded value
        { 1000.0,  "+1000.0 dB",  "1.00 kHz" },
        { 9999.0,  "+9999.0 dB",  "10.00 kHz" },
        { 12500.0, "+12500.0 dB", "12.5 kHz" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (trc::db (c.x), juce::String (c.db)) << c.x;
        EXPECT_EQ (trc::hz (c.x), juce::String (c.hz)) << c.x;
    }
}

TEST (StripParameters, ValueTexts)
{
    // Expected texts worked out from the circuit formulas by hand, not by this code.
    struct Case { const char* id; float value; const char* text; bool onBoundary = false; };
    // The text may scale the stored value: ch_drive 0.5 reads 100%, ch_pers 0.3333 reads 1.00 and
    // ch_seed 1 reads #9999. Other rows sit on either side of a change of wording, such as c_rel
    // at 9.9 and 9.95, or c_rat at 9.9 and 10.
    const Case cases[] {
        { "trim", 0.0f, "+0.0 dB" },       { "trim", -2.5f, "-2.5 dB" },
        { "c_gain", 30.0f, "+30.0 dB" },
        { "hpf", 0.5f, "110 Hz" },         { "hpf", 1.0f, "315 Hz" },
        { "lpf", 0.0f, "7.50 kHz" },       { "lpf", 0.3f, "8.49 kHz" },     { "lpf", 1.0f, "18.0 kHz" },
        { "c_thr", 10.0f, "10.0 dBu" },    { "c_thr", -10.0f, "-10.0 dBu" }, { "g_thr", -25.0f, "-25.0 dBu" },
        { "g_range", 30.0f, "30.0 dB" },   { "g_hyst", 4.0f, "4.0 dB" },
        { "c_rat", 0.0f, "1.0:1" },        { "c_rat", 4.0f, "2.5:1" },      { "c_rat", 9.5f, "40.0:1" },
        { "c_rat", 9.9f, "200.0:1" },      { "c_rat", 10.0f, "Limit" },
        { "c_rel", 0.0f, "30 ms" },        { "c_rel", 4.0f, "193 ms" },     { "c_rel", 8.0f, "1.24 s" },
        { "c_rel", 9.9f, "3.00 s", true }, // 9.9f lies just below 9.9
        { "c_rel", 9.95f, "AUTO" },        { "c_rel", 10.0f, "AUTO" },
        { "g_rel", 0.0f, "30 ms" },        { "g_rel", 3.0f, "121 ms" },     { "g_rel", 9.9f, "3.00 s", true },
        { "lf", 0.0f, "32 Hz" },           { "lf", 0.4f, "103 Hz" },        { "lf", 1.0f, "372 Hz" },
        { "m1f", 0.0f, "184 Hz" },         { "m1f", 0.4f, "593 Hz" },       { "m1f", 1.0f, "2.13 kHz" },
        { "m2f", 0.0f, "756 Hz" },         { "m2f", 0.4f, "2.43 kHz" },     { "m2f", 1.0f, "8.74 kHz" },
        { "hf", 0.0f, "1.51 kHz" },        { "hf", 0.4f, "4.86 kHz" },      { "hf", 1.0f, "17.5 kHz" },
        { "lg", 0.0f, "-17.4 dB" },        { "lg", 0.25f, "-3.6 dB" },      { "lg", 0.5f, "+0.0 dB" },
        { "hg", 1.0f, "+17.4 dB" },
        { "m1q", 0.0f, "Q 0.56" },         { "m1q", 0.5f, "Q 2.00" },       { "m2q", 1.0f, "Q 9.38" },
        { "fader", -90.0f, "-inf" },       { "fader", -89.9f, "-inf", true },     { "fader", -89.8f, "-89.8 dB" },
        { "fader", 0.0f, "+0.0 dB" },      { "fader", 10.0f, "+10.0 dB" },
        { "ch_drive", 0.5f, "100%" },      { "ch_drive", 0.0f, "0%" },
        { "ch_pers", 0.3333f, "1.00" },    { "ch_hard", 0.74f, "0.74" },
        { "ch_push", 0.0f, "+0.0 dB" },    { "ch_push", 18.0f, "+18.0 dB" },
        { "ch_bloom", 0.25f, "25%" },      { "ch_depth", 1.0f, "100%" },
        { "ch_seed", 0.5f, "#5000" },      { "ch_seed", 0.0f, "#0" },       { "ch_seed", 1.0f, "#9999" },
        { "ch_engine", 2.0f, "Tarnrland" }, { "quality", 1.0f, "4x" },
    };

    LayoutHost host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.value, 4));
        auto& p = param (host, c.id);
        // Not every plain value is reachable from a normalised one; those on a text boundary must be.
        const auto normalised = normalisedFor (p, c.value);
        // Rows next to a change of text need the exact float, as a rounding step could tip them
        // over to the other wording.
        if (c.onBoundary)
        {
            ASSERT_EQ (p.convertFrom0to1 (normalised), c.value);
        }
        else
        {
            // The tolerance grows with the value: 1e-5 at 0 and 3.1e-4 at 30.
            ASSERT_NEAR (p.convertFrom0to1 (normalised), c.value, 1e-5f * (1.0f + std::abs (c.value)));
        }
        EXPECT_EQ (p.getText (normalised, 0), juce::String (c.text));
        EXPECT_EQ (p.getText (normalised, 3), juce::String (c.text));   // the length limit is ignored
    }

    // The middle of the travel goes through the skewed range and then the text function, giving
    // the same -12 dB as the range test.
    EXPECT_EQ (param (host, "fader").getText (0.5f, 0), juce::String ("-12.0 dB"));
}
