#include "strip_editor/TREditor.h"

TREditor::TREditor (TRProcessor& p)
    : juce::AudioProcessorEditor (p), proc (p), panel (p)
{
    ++proc.openEditors;

    addAndMakeVisible (panel);
    panel.onLayout = [this] { applyLayout(); };
    tooltips.setLookAndFeel (&panel.getLookAndFeel());

    setResizable (true, true);
    kqs::fitToLv2HostWindow (*this, lv2Fit);
    setSize (StripPanel::fullWidth, StripPanel::fullHeight);
    applyLayout();
    startTimer (33);

    addAndMakeVisible (logo);

    if (logo.image.isValid())
    {
        placeLogo();
        logo.toFront (false);
    }
}

TREditor::~TREditor()
{
    // First of all: the taps stop being fed as soon as no editor is left.
    --proc.openEditors;
    stopTimer();
}

void TREditor::paint (juce::Graphics& g)
{
    g.fillAll (kqs::bg);
}

void TREditor::timerCallback()
{
    panel.tick();
}

void TREditor::resized()
{
    kqs::scaleToWidth (panel, getWidth(), panel.meterOnly ? StripPanel::meterWidth : StripPanel::fullWidth);

    // The layout is re-chosen once the host's resize is over.
    if (! applying)
    {
        juce::Component::SafePointer<TREditor> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->applyLayout();
        });
    }

    placeLogo();
}

void TREditor::placeLogo()
{
    // The logo keeps clear of the panel's brand texts, which in the meter-only layout
    // reach past its own place: it moves right along its row until it covers none of them.
    const double W = getWidth();
    const double scale = W / (panel.meterOnly ? StripPanel::meterWidth : StripPanel::fullWidth);
    logo.placeIn (W, (double) getHeight(), (panel.headerTextEnd() + 6.0) * scale);
}

void TREditor::showLayoutChildren (bool meterOnly)
{
    const juce::Component* kept[] { &panel.optionsButton, &panel.faderSlider, &panel.inputMeter, &panel.outputMeter,
                                    &panel.pills["cut"]->button, &panel.pills["bypass"]->button };

    for (auto* child : panel.getChildren())
        child->setVisible (! meterOnly || std::find (std::begin (kept), std::end (kept), child) != std::end (kept));
}

void TREditor::applyLayout()
{
    if (applying)
        return;

    applying = true;

    const int preference = kqs::Prefs::get().layout;
    const bool automatic = preference == 0;
    bool wanted = false;

    if (preference == 2)
        wanted = true;
    else if (automatic)
        wanted = panel.meterOnly ? getWidth() < 440 : getWidth() < 560;

    const int w = wanted ? StripPanel::meterWidth : StripPanel::fullWidth;
    const int h = wanted ? StripPanel::meterHeight : StripPanel::fullHeight;

    if (wanted != panel.meterOnly)
    {
        panel.meterOnly = wanted;
        showLayoutChildren (wanted);
        panel.setBounds (panel.getX(), panel.getY(), w, h);

        if (! wanted)
            panel.showBand (panel.eqGraph.selectedBand);

        panel.resized();
        panel.repaint();

        // Under the automatic preference the full layout keeps a new editor's 40 % minimum:
        // 70 % (826 wide) would hold the window above 560, and the meters could never come back.
        if (automatic && ! wanted)
            kqs::setEditorSizeLimits (*this, 2 * w / 5, 2 * h / 5, 8 * w / 5, 8 * h / 5);
        else
            kqs::setEditorSizeLimits (*this, 7 * w / 10, 7 * h / 10, 8 * w / 5, 8 * h / 5);

        if (auto* c = getConstrainer())
            c->setFixedAspectRatio ((double) w / (double) h);

        // Back to the full layout the window opens small (60 %), below the 70 % limits of the
        // other preferences: the constrainer acts on the next resize.
        const int fullW = juce::jmax (600, 6 * StripPanel::fullWidth / 10);
        const int fullH = StripPanel::fullHeight * fullW / StripPanel::fullWidth;

        if (wanted)
            setBounds (getX(), getY(), w, h);
        else
            setBounds (getX(), getY(), fullW, fullH);
    }
    else if (auto* c = getConstrainer(); c == nullptr || c->getFixedAspectRatio() == 0.0
             || (automatic && ! wanted && c->getMinimumWidth() >= 560))
    {
        // The first layout of a new editor; or the full layout, switched to while the preference
        // was "always full", now under the automatic one, which must be able to narrow it.
        kqs::setEditorSizeLimits (*this, 2 * w / 5, 2 * h / 5, 8 * w / 5, 8 * h / 5);

        if (auto* fixed = getConstrainer())
            fixed->setFixedAspectRatio ((double) w / (double) h);
    }

    kqs::scaleToWidth (panel, getWidth(), w);
    applying = false;
}
