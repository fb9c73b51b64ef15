#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "console/Console.h"

/**
    The desk application "KQ-Console 52": one window holding the Console, whose
    server listens on 127.0.0.1. A second launch ends at once through JUCE's
    single-instance lock.
*/
class KQConsoleApp : public juce::JUCEApplication
{
public:
    KQConsoleApp() = default;
    ~KQConsoleApp() override = default;

    const juce::String getApplicationName() override    { return "KQ-Console 52"; }
    const juce::String getApplicationVersion() override { return "0.3.3"; }
    bool moreThanOneInstanceAllowed() override          { return false; }

    /** Builds the window and the desk and starts listening. */
    void initialise (const juce::String& commandLine) override;

    /** Deletes the window, and with it the desk. */
    void shutdown() override;

    /** Ends the message loop, which ends the program. */
    void systemRequestedQuit() override;

    /** The only window: closing it quits the program. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
