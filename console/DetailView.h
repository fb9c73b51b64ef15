#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "console/Mirror.h"
#include <memory>

class Console;
class ClientConnection;
class StripPanel;
class MBPanel;

/**
    The full panel of one remote instance over the desk: the strip's or the mix
    bus's own panel, shown on the mirror's local processor, with "Chiudi" and, for
    strips, the buttons to the neighbouring channels.

    Its 33 ms tick pulls the instance's state into the mirror and refreshes the
    panel. The desk owns at most one and deletes it when its instance goes.
*/
class DetailView : public juce::Component,
                   public juce::Timer
{
public:
    /** Builds the mirror, the panel and the buttons and starts the tick. The rail object
        name exists for tests; the desk uses the machine's rail. */
    DetailView (Console& console, ClientConnection& connection, bool isMaster,
                const char* railObjectName = trc::PowerRail::defaultObjectName);

    /** Stops the tick; the panel goes before the mirror and its processor. */
    ~DetailView() override;

    /** Pulls the instance's state, then refreshes the panel. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Mirror& getMirror() noexcept                        { return mirror; }
    ClientConnection& getConnection() const noexcept    { return mirror.getConnection(); }
    juce::Component* getPanel() const noexcept          { return panel.get(); }
    juce::TextButton& getCloseButton() noexcept         { return closeButton; }
    juce::TextButton& getPrevButton() noexcept          { return prevButton; }
    juce::TextButton& getNextButton() noexcept          { return nextButton; }

private:
    Mirror mirror;
    Console& console;
    std::unique_ptr<juce::Component> panel;
    StripPanel* stripPanel = nullptr;
    MBPanel* busPanel = nullptr;
    int panelWidth = 0, panelHeight = 0;
    juce::TextButton closeButton { "Chiudi" };
    juce::TextButton prevButton { juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x80  Canale prima")) };
    juce::TextButton nextButton { juce::String (juce::CharPointer_UTF8 ("Canale dopo  \xe2\x96\xb6")) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetailView)
};
