#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "console/DeskLook.h"
#include "console/GestureHold.h"
#include "dsp/Filters.h"
#include <vector>

class Console;
class ClientConnection;

/**
    One strip of the desk (or the master's wider strip), drawn from a
    connection's values and meters. Every change it makes goes to the instance
    as "set" and "gesture" and into the connection's value vector.
*/
class RemoteStrip : public juce::Component
{
public:
    /** Builds the controls; 88 x 470 for a strip, 184 x 470 for the master. */
    RemoteStrip (Console& console, ClientConnection& connection, bool isMaster);

    /** Ends a fader gesture still open, then detaches the look. */
    ~RemoteStrip() override;

    /** Follows the connection: position is 1-based for strips and 0 for the master,
        count the number of registered strips. Repaints only on a visible change. */
    void refresh (int position, int count);

    /** The value of a parameter in its own units, 0 when the id or its value is missing. */
    float value (const char* paramId) const;

    /** Magnitude in dB of one biquad at a frequency, evaluated at 96 kHz. */
    static double biquadDb (const trc::Biquad& biquad, double frequency);

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The fader readout for a value in dB: "-inf", "0.0", or signed with one decimal. */
    static juce::String faderText (double valueDb);

    /** The master's channel line: "chans", else the strip count, else 24, then " canali". */
    juce::String channelCountText() const;

    /** The readouts whose look differs from the one the old values gave (peak, gain reduction,
        the master's VU values), given after the shown values were taken. */
    juce::RectangleList<int> readoutChange (float oldGr, float oldPeak, float oldVuL, float oldVuR) const;

    /** The fader, for the desk's tests and benchmark. */
    juce::Slider& getFader() noexcept       { return fader; }

    ClientConnection& getConnection() const noexcept { return connection; }

private:
    void addToggle (juce::TextButton& button, const char* paramId, juce::Colour accent, bool red);
    int indexOf (const char* paramId) const;
    float valueAt (int index) const;
    bool inView() const;
    juce::Rectangle<int> peakArea() const noexcept;
    void paintMaster (juce::Graphics& g, juce::Rectangle<int> clip);
    void paintStrip (juce::Graphics& g, juce::Rectangle<int> clip);
    void paintCurveAndFilters (juce::Graphics& g);
    void paintReduction (juce::Graphics& g);

    ClientConnection& connection;
    Console& console;
    const bool isMaster;
    TRLook look;

    juce::Slider fader;
    int faderIndex = -1;
    int compIndex = -1, cutIndex = -1, eqIndex = -1;   // what every refresh reads
    GestureHold faderHold;
    juce::TextButton soloButton { "S" }, cutButton { "M" }, eqButton { "EQ" }, compButton { "COMP" };
    LevelMeter meterA, meterB;

    int shownPosition = 0, shownCount = 0;
    float shownGr = -1.0f;
    float shownPeak = -100.0f, shownVuL = -100.0f, shownVuR = -100.0f;
    std::vector<float> shownValues;
    juce::String shownName;
    juce::Colour shownColour { 0u };
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteStrip)
};
