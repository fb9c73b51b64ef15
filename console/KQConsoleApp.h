#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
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

        /** Limits the size of the window's content area. JUCE counts the native frame inside a
            window's limits, so the frame is added to them, again whenever the window manager
            reports a frame of another size. */
        void setContentSizeLimits (int minW, int minH, int maxW, int maxH);

        void resized() override;
        void moved() override;

    private:
        void applyContentSizeLimits();

        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        std::optional<juce::BorderSize<int>> limitedFrame;   // the frame the limits hold, once set

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
