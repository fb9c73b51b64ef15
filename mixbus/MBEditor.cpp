/*
 * Shows the panel in a resizable window: each resize rescales the panel and places the logo again,
 * while a timer drives the panel's tick.
 */
#include "mixbus/MBEditor.h"
#include "mixbus/MixBusProcessor.h"

MBEditor::MBEditor (MBProcessor& p)
    : juce::AudioProcessorEditor (p),
      panel (p)
{
    addAndMakeVisible (panel);
    // Borrows the panel's look; tooltips is declared after panel, so it is destroyed first.
    tooltips.setLookAndFeel (&panel.getLookAndFeel());
    setResizable (true, true);
    kqs::fitToLv2HostWindow (*this, lv2Fit);
    getConstrainer()->setFixedAspectRatio (900.0 / 650.0);
    kqs::setEditorSizeLimits (*this, 540, 390, 1440, 1040);
    setSize (900, 650);
    startTimer (33);
    addAndMakeVisible (logo);
    // setSize above already ran resized(), but before the logo was a child that could be brought
    // to the front.
    placeLogo();
}

MBEditor::~MBEditor() = default;

void MBEditor::paint (juce::Graphics& g)
{
    g.fillAll (kqs::bg);
}

void MBEditor::resized()
{
    // The panel keeps its 900 x 650 units.
    kqs::scaleToWidth (panel, getWidth(), 900);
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
    return KQStudioLogo::boundsIn (W, H, logoX, logoY, logoHeight, imageW, imageH, padded);
}

void MBEditor::placeLogo()
{
    if (! logo.image.isValid())
        return;

    logo.placeIn ((float) getWidth(), (float) getHeight());
    logo.toFront (false);
}
