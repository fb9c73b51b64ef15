#include <gtest/gtest.h>
#include "look/ValueSlider.h"

TEST (ParseNumber, ReadsTypedAndDisplayedTexts)
{
    struct Case { const char* text; double expected; };
    const Case cases[] {
        { "1,5 s", 15000.0 },      // the comma is dropped, not a decimal separator
        { "1.5 s", 1500.0 },
        { "1.5s", 1500.0 },
        { "10k", 10000.0 },
        { "10 kHz", 10000.0 },
        { "250 Hz", 250.0 },       // ends with z: no multiplier
        { "120 ms", 120.0 },
        { "-12 dB", -12.0 },
        { "+3", 3.0 },
        { "  42  ", 42.0 },
        { "4:1", 4.0 },
        { "1:4", 1.0 },
        { "Auto", 1.0e9 },
        { "LIMIT", 1.0e9 },
        { "limit 20", 1.0e9 },
        { "-Inf", -1.0e9 },
        { "infinite", -1.0e9 },
        { "12-3", 12.0 },          // the reader stops at the second sign
        { "50 %", 50.0 },
        { "", 0.0 },
        { "abc", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (parseNumber (juce::String (juce::CharPointer_UTF8 (c.text))), c.expected) << c.text;
}
