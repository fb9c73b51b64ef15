#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/** The accent of a control: kqs::cBrand in mono mode, otherwise the colour in its
    "accent" property (hex text as juce::Colour::toString writes it), fallback when
    the property is missing. */
juce::Colour accentOf (juce::Component& c, juce::Colour fallback);

/** Sets the "dim" property the look draws a control dimmed by (a control the current
    engine does not use). Touches the property only when it changes, so a refresh may call
    this on every tick without allocating. */
void setDimmed (juce::Component& c, bool dimmed);

/** The one look-and-feel of all KQ-Console 52 user interfaces. Panels own one,
    set it on themselves and call refresh() followed by sendLookAndFeelChange()
    whenever the preference generation moved. Reads the component properties
    "accent", "bipolar", "label", "dim" and "red". */
class TRLook : public juce::LookAndFeel_V4
{
public:
    TRLook();
    ~TRLook() override;

    /** Copies the current palette into the JUCE colour ids this look uses. */
    void refresh();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

private:
    void drawBar (juce::Graphics&, float sliderPos, juce::Slider&);
    void drawFader (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TRLook)
};
