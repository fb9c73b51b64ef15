#include "mixbus/MBEditor.h"
#include "mixbus/MixBusProcessor.h"

MBEditor::MBEditor (MBProcessor& p)
    : juce::AudioProcessorEditor (p),
      panel (p)
{
    addAndMakeVisible (panel);
    tooltips.setLookAndFeel (&panel.getLookAndFeel());
    setResizable (true, true);
    kqs::fitToLv2HostWindow (*this, lv2Fit);
    getConstrainer()->setFixedAspectRatio (900.0 / 650.0);
    kqs::setEditorSizeLimits (*this, 540, 390, 1440, 1040);
    setSize (900, 650);
    startTimer (33);
    addAndMakeVisible (logo);
    placeLogo();
}

MBEditor::~MBEditor() = default;

void MBEditor::paint (juce::Graphics& g)
{
    g.fillAll (kqs::bg);
}

void MBEditor::resized()
{
    // The panel keeps its 900 x 650 units; a zero-size window keeps the last scale, since a
    // singular transform would leave the panel without coordinates.
    const float s = (float) getWidth() / 900.0f;

    if (s > 0.0f && std::isfinite (s))
        panel.setTransform (juce::AffineTransform::scale (s));

    panel.setBounds (0, 0, 900, 650);

    if (logo.image.isValid())
        placeLogo();
}

void MBEditor::timerCallback()
{
    panel.tick();
}

juce::Rectangle<int> MBEditor::logoBounds (float W, float H, int imageW, int imageH, bool padded)
{
    if (imageW <= 0 || imageH <= 0)
        return {};

    const float hL = 0.04f * W;
    const float wL = (float) imageW * hL / (float) imageH;
    const float pad = padded ? 0.12f * hL : 0.0f;
    return { juce::roundToInt (0.33f * W - pad), juce::roundToInt (0.025f * H - pad),
             juce::roundToInt (wL + 2.0f * pad), juce::roundToInt (hL + 2.0f * pad) };
}

void MBEditor::placeLogo()
{
    if (! logo.image.isValid())
        return;

    logo.setBounds (logoBounds ((float) getWidth(), (float) getHeight(), logo.image.getWidth(),
                                logo.image.getHeight(), logo.backplate));
    logo.toFront (false);
}
