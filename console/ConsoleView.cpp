// The desk's tick, layout and drawing.
#include "console/Console.h"
#include "console/RemoteStrip.h"
#include "console/DetailView.h"
#include "console/DeskLook.h"

namespace
{
    const char* const emptyDeskHelp =
        "Apri la tua DAW e metti KQ-Console 52 Channel sulle tracce:\n"
        "ogni istanza si collega da sola a questa console.\n"
        "Le strip compaiono qui da sole, nell'ordine delle tracce.";
}

void Console::timerCallback()
{
    // First, so what arrived since the last tick is shown by this one.
    linkReader->takeWaiting();
    applyLook();

    if (needsRebuild)
    {
        needsRebuild = false;
        rebuild();
    }

    closeConnectionsWithoutHello();

    for (int i = 0; i < views.size(); ++i)
        views.getUnchecked (i)->refresh (i + 1, strips.size());

    if (masterView != nullptr)
        masterView->refresh (0, strips.size());
}

void Console::applyLook()
{
    kqs::Prefs::sync();
    const auto generation = kqs::Prefs::get().generation;
    if (generation == prefsGeneration)
        return;

    prefsGeneration = generation;
    look.refresh();
    // The desk fills all of itself with the background: painted opaque, nothing behind it
    // (the window's own background) is painted under every meter that moves.
    setOpaque (kqs::bg.isOpaque());
    sendLookAndFeelChange();

    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
    {
        window->setColour (juce::ResizableWindow::backgroundColourId, kqs::bg);
        window->setOpaque (kqs::bg.getAlpha() == 0xff);
        window->repaint();
    }
    repaint();
}

void Console::rebuild()
{
    // Its instance went away: the view goes before the connection it reads.
    if (detail != nullptr && ! strips.contains (&detail->getConnection()) && master != &detail->getConnection())
        detail.reset();

    for (int i = views.size(); --i >= 0;)
        views.remove (i);
    masterView.reset();

    if (master != nullptr)
    {
        masterView = std::make_unique<RemoteStrip> (*this, *master, true);
        addAndMakeVisible (*masterView);
    }

    sendCount();

    for (auto* s : strips)
        stripHolder.addAndMakeVisible (views.add (new RemoteStrip (*this, *s, false)));

    {
        const juce::ScopedLock sl (connLock());
        for (int i = connections.size(); --i >= 0;)
        {
            auto* c = connections.getUnchecked (i);
            // Only connections that have their socket can be lost; one still
            // waiting for it belongs to the accept thread.
            if (c->hasSocket() && ! c->isConnected() && ! strips.contains (c) && c != master)
                connections.remove (i);
        }
    }

    if (detail != nullptr)
        detail->toFront (false);
    showDeskBehindDetail();

    resized();
    // The status line counts the strips and the help text shows only on an
    // empty desk: both change with a rebuild.
    repaint();
}

//==============================================================================
void Console::resized()
{
    const int W = getWidth(), H = getHeight();
    const int hh = juce::jmin (56, H);
    const int buttonY = 14, buttonH = juce::jmax (0, hh - 28);

    int rest = W;
    auto placeCell = [&] (juce::TextButton& b, int cellWidth, int inset)
    {
        const int cell = juce::jmin (cellWidth, juce::jmax (0, rest));
        const int start = rest - cell;
        b.setBounds (start + inset, buttonY, juce::jmax (0, cell - 2 * inset), buttonH);
        rest = start;
    };
    placeCell (soloOffButton, 110, 10);
    placeCell (optionsButton, 100, 6);
    placeCell (regenButton, 140, 6);
    placeCell (qualityButton, 150, 6);

    statusArea = { 240, 0, juce::jmax (0, rest - 240), hh };

    if (detail != nullptr)
        detail->setBounds (0, 56, W, juce::jmax (0, H - 56));

    int cw = juce::jmax (0, W - 16);
    const int ch = juce::jmax (0, H - hh - 16);
    const int bar = viewport.getScrollBarThickness();
    deskScale = juce::jlimit (0.6f, 1.35f, (float) (ch - bar) / 470.0f);
    const int sh = juce::jmax (470, (int) ((float) (ch - bar) / deskScale));

    if (masterView != nullptr)
    {
        const int mh = juce::jmax (470, (int) ((float) ch / deskScale));
        const int mw = juce::roundToInt (184.0f * deskScale);
        masterView->setBounds (0, 0, 184, mh);
        masterView->setTransform (juce::AffineTransform::scale (deskScale)
                                      .translated ((float) (cw - mw + 8), (float) (hh + 8)));
        cw -= juce::jmin (cw, mw + 8);
    }

    viewport.setBounds (8, hh + 8, cw, ch);

    for (int i = 0; i < views.size(); ++i)
    {
        auto* v = views.getUnchecked (i);
        v->setBounds (0, 0, 88, sh);
        v->setTransform (juce::AffineTransform::scale (deskScale)
                             .translated ((float) i * 88.0f * deskScale, 0.0f));
    }

    stripHolder.setSize (juce::roundToInt ((float) views.size() * 88.0f * deskScale),
                         juce::roundToInt ((float) sh * deskScale));
}

juce::String Console::statusText() const
{
    if (! listening)
        return "Porta " + juce::String (port) + " occupata: c'e' gia' un'altra KQ-Console 52 aperta?";

    return juce::String (strips.size()) + " / " + juce::String (48) + " canali"
         + (master != nullptr ? "  -  Mix Bus collegato" : "  -  metti KQ-Console 52 Mix Bus sul master")
         + "  -  clic su una strip per aprire il canale";
}

void Console::paint (juce::Graphics& g)
{
    // Behind every meter's repaint lies the desk's background: the header's texts are
    // drawn only when the region reaches them.
    const auto clip = g.getClipBounds();
    g.fillAll (kqs::bg);

    const juce::Rectangle<float> logoArea { 16.0f, 8.0f, 260.0f, 40.0f };
    if (clip.intersects (logoArea.getSmallestIntegerContainer().expanded (2)))
        kqs::logo (g, logoArea, "Console");

    if (clip.intersects (statusArea.expanded (2)))
    {
        g.setColour (kqs::text3);
        g.setFont (kqs::font (13.0f, false));
        g.drawFittedText (statusText(), statusArea, juce::Justification::centredLeft, 2, 0.85f);
    }

    if (strips.isEmpty() && detail == nullptr)
    {
        g.setColour (kqs::text3);
        g.setFont (kqs::font (16.0f, false));
        g.drawFittedText (emptyDeskHelp,
                          juce::Rectangle<int> (40, 96, juce::jmax (0, getWidth() - 80), juce::jmax (0, getHeight() - 136)),
                          juce::Justification::centred, 4);
    }
}
