/*
 * Shows one remote instance's full panel, built on the mirror's local processor, and scales it to
 * fit the desk. The timer drives it: state is pulled into the mirror first, then the panel ticks
 * on those values. Button clicks go to the console, which closes the view or moves to a neighbour.
 */
#include "console/DetailView.h"
#include "console/Console.h"
#include "console/DeskLook.h"
#include "strip_editor/StripPanel.h"
#include "mixbus/MBPanel.h"

DetailView::DetailView (Console& c, ClientConnection& connection, bool isMaster, const char* railObjectName)
    : mirror (connection, isMaster, railObjectName), console (c)
{
    // The mirror builds only the processor that matches isMaster, so the panel type has to follow
    // the same flag. The typed pointer beside the owning one lets the tick reach the panel; just
    // one of the two is set.
    if (isMaster)
    {
        auto p = std::make_unique<MBPanel> (*mirror.getMasterProcessor());
        p->fromConsole = true;
        busPanel = p.get();
        panel = std::move (p);
    }
    else
    {
        auto p = std::make_unique<StripPanel> (*mirror.getStripProcessor());
        p->fromConsole = true;
        stripPanel = p.get();
        panel = std::move (p);
    }
    // resized() keeps the panel at this initial size and fits it by transform alone.
    panelWidth = panel->getWidth();
    panelHeight = panel->getHeight();
    addAndMakeVisible (*panel);

    closeButton.getProperties().set ("accent", kqs::cBrand.toString());
    closeButton.onClick = [this] { console.closeDetail(); };
    addAndMakeVisible (closeButton);

    if (! isMaster)
    {
        prevButton.onClick = [this] { console.openNeighbour (getConnection(), -1); };
        nextButton.onClick = [this] { console.openNeighbour (getConnection(), +1); };
        addAndMakeVisible (prevButton);
        addAndMakeVisible (nextButton);
    }

    startTimer (33);
}

DetailView::~DetailView()
{
    stopTimer();
    stripPanel = nullptr;
    busPanel = nullptr;
    panel.reset();
}

void DetailView::timerCallback()
{
    mirror.pull();

    if (stripPanel != nullptr)
    {
        stripPanel->tick();
    }
    else if (busPanel != nullptr)
    {
        // The panel's automatic channel count follows the desk's strips.
        mirror.getMasterProcessor()->consoleCount.store (console.getStrips().size());
        busPanel->tick();
    }
}

void DetailView::paint (juce::Graphics& g)
{
    g.fillAll (kqs::bg.withAlpha ((juce::uint8) 0xf7));
}

void DetailView::resized()
{
    const int wi = juce::jmax (0, getWidth() - 32);
    const int hi = juce::jmax (0, getHeight() - 20);
    const int row = juce::jmin (36, hi);
    const int bh = juce::jmax (0, row - 8);
    const int y = 14;

    const int closeWidth = juce::jmin (100, wi);
    closeButton.setBounds (16 + wi - closeWidth, y, closeWidth, bh);

    // Width is handed out in order: close, previous, gap, next. With wi at 200, close and previous
    // take 100 each and next gets 0.
    int rest = wi - closeWidth;
    const int prevWidth = juce::jmin (150, rest);
    prevButton.setBounds (16, y, prevWidth, bh);
    rest -= prevWidth;
    const int gap = juce::jmin (8, rest);
    rest -= gap;
    nextButton.setBounds (16 + prevWidth + gap, y, juce::jmin (150, rest), bh);

    const int gap2 = juce::jmin (8, juce::jmax (0, hi - row));
    const int available = juce::jmax (0, hi - row - gap2);
    panel->setBounds (0, 0, panelWidth, panelHeight);
    if (panelWidth <= 0 || panelHeight <= 0)
        return;

    // A desk too small to show anything still gets an invertible transform.
    const float s = juce::jmax (0.01f, juce::jmin ((float) wi / (float) panelWidth, (float) available / (float) panelHeight));
    panel->setTransform (juce::AffineTransform::scale (s).translated (((float) wi - (float) panelWidth * s) / 2.0f + 16.0f,
                                                                     (float) (row + gap2 + 10)));
}
