#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <vector>
#include "dsp/Filters.h"

namespace trc { class SpectrumAnalyzer; }

/**
    The strip's interactive equaliser display: a 20 Hz ... 20 kHz logarithmic axis with a
    +-21 dB scale, the analyser curves, each band's extent and response, the combined
    response with the two filters, six draggable nodes (LF, LMF, HMF, HF, high-pass,
    low-pass), the band listen buttons, a warning banner and a tooltip or hint.

    Everything drawn comes from the parameters at paint time; the graph builds its own
    filter sections at a fixed 96 kHz, so it shows the nominal circuit whatever the host
    rate and the strip's component tolerances. Message thread only.
*/
class EqGraph : public juce::Component
{
public:
    /** A graph on the strip's parameter tree, which must outlive it. */
    explicit EqGraph (juce::AudioProcessorValueTreeState& state);
    ~EqGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Screen position of a node (0..3 the bands, 4 the high-pass, 5 the low-pass) from the
        current parameter values. */
    juce::Point<float> nodeOf (int node) const;

    /** Response in dB of a section at f Hz, evaluated at 96 kHz. */
    static double dbOf (const trc::Biquad&, double f);

    /** The band whose listen button covers the point, or -1. */
    int soloHit (juce::Point<float>) const;

    /** Smooths the analyser's two spectra into the display curves (a side that is not fresh
        decays) and repaints the part of the graph where a drawn curve moved, returning its
        bounds (empty when nothing moved). Does nothing for a sample rate that is not above 0
        or a plot without width or height. */
    juce::Rectangle<int> pushSpectrum (const trc::SpectrumAnalyzer&, double sampleRate);

    /** True when the equaliser is in the audio path ("eq_on" on, "eq_dyn" off) and the band's
        gain lies beyond its recommended range by more than 0.05 dB. */
    bool outOfRange (int band) const;

    /** Frequency-knob identifiers of the bands LF, LMF, HMF, HF. */
    static const char* const fId[4];
    /** Gain-knob identifiers of the bands. */
    static const char* const gId[4];
    /** Band colours LF, LMF, HMF, HF (drawn as kqs::cBrand in mono mode). */
    static const juce::Colour bandColour[4];

    //==============================================================================
    /** The processor's listen band, or null inside the console (no listen buttons then). */
    std::atomic<int>* soloBand = nullptr;
    float bandMax[4] { 8.0f, 8.0f, 8.0f, 8.0f };        /**< highest recommended gain per band, dB */
    float bandMin[4] { -12.0f, -12.0f, -12.0f, -12.0f }; /**< lowest recommended gain per band, dB */
    juce::String presetName;                             /**< loaded preset unless a console one */
    int analyserMode = 0;                                /**< 0 in + out, 1 out only, 2 off */
    int selectedBand = 1;                                /**< band the panel shows, 0 LF ... 3 HF */
    std::function<void (int)> onBand;                    /**< the user picked a band on the graph */
    juce::AudioProcessorValueTreeState& apvts;

    /** The plot area inside the component. */
    struct Plot
    {
        float x0 = 0, y0 = 0, w = 0, h = 0;
    };
    Plot plot;

    int dragNode = -1;   /**< node being dragged */
    int hoverNode = -1;  /**< node under the mouse */
    int hoverSolo = -1;  /**< band whose listen button is under the mouse */
    std::vector<float> inCurve, outCurve;  /**< analyser display curves, dB per plot column */

private:
    /** A plot column's centre and edge frequencies and its slope correction: fixed while the
        plot keeps its width, so the curve step takes them from here. */
    struct Column
    {
        double f, fl, fh, tilt;
    };
    std::vector<Column> columns;

    /** Where each column's analyser curves were when their strip was last repainted, in
        pixels: a strip whose curves stay put is not repainted. */
    std::vector<float> shownIn, shownOut;

    /** What lies below the analyser (corners, well, grid, labels, zero line) as last
        rendered, and what it was rendered for: it changes only with the size and the
        palette. */
    juce::Image backdrop;
    juce::uint32 backdropKey[6] {};

    /** cos and sin of w and 2w for a frequency at the drawing rate. */
    struct UnitCircle
    {
        double c1, s1, c2, s2;
    };
    static UnitCircle unitCircleAt (double f);
    /** |H|^2 of a section on the unit circle, at least 1e-24 (-240 dB). */
    static double powerOf (const trc::Biquad&, const UnitCircle&);

    float raw (const char* id) const;
    bool on (const char* id) const { return raw (id) > 0.5f; }
    bool eqActive() const;
    double bandGain (int band) const;
    juce::Colour bandColourOf (int band) const;
    juce::Colour warningColour() const;
    Plot plotOf() const;
    float xOf (double f) const;
    double freqAt (float x) const;
    float yOf (double db) const;
    float analyserY (float db) const;
    juce::Rectangle<int> repaintMovedColumns();
    bool soloShown (int band) const;
    juce::Point<float> soloCentre (int band) const;
    int nearestNode (juce::Point<float>) const;
    void setPlain (const char* id, double plainValue);

    juce::Range<int> samplesFor (const juce::Graphics&, float step, int count) const;
    void paintBackdrop (juce::Graphics&);
    void paintBelow (juce::Graphics&) const;
    void paintAbove (juce::Graphics&) const;
    void paintGrid (juce::Graphics&) const;
    void paintAnalyser (juce::Graphics&) const;
    void paintBands (juce::Graphics&, const trc::Equaliser&) const;
    void paintCombined (juce::Graphics&, const trc::Equaliser&) const;
    void paintNodes (juce::Graphics&) const;
    void paintListenButtons (juce::Graphics&) const;
    void paintBanner (juce::Graphics&) const;
    void paintTooltip (juce::Graphics&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqGraph)
};
