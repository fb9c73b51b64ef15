#include "console/KQConsoleApp.h"
#include "console/DeskLook.h"
#include "lifecycle/QuitOnSignal.h"

KQConsoleApp::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, kqs::bg, juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
}

void KQConsoleApp::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void KQConsoleApp::MainWindow::setContentSizeLimits (int minW, int minH, int maxW, int maxH)
{
    minWidth = minW;
    minHeight = minH;
    maxWidth = maxW;
    maxHeight = maxH;
    limitedFrame.reset();
    applyContentSizeLimits();
}

void KQConsoleApp::MainWindow::applyContentSizeLimits()
{
    if (maxWidth <= 0)
        return;

    // Until the window manager has framed the window there is no frame to add.
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;

    if (limitedFrame == frame)
        return;

    limitedFrame = frame;
    const int w = frame.getLeftAndRight(), h = frame.getTopAndBottom();
    setResizeLimits (minWidth + w, minHeight + h, maxWidth + w, maxHeight + h);
}

// The frame becomes known with the window manager's first configure events after mapping,
// which arrive as moves or resizes.
void KQConsoleApp::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    applyContentSizeLimits();
}

void KQConsoleApp::MainWindow::moved()
{
    juce::DocumentWindow::moved();
    applyContentSizeLimits();
}

void KQConsoleApp::initialise (const juce::String&)
{
    // Logout and session managers end programs with SIGTERM, a terminal with SIGINT: quit as
    // from the window.
    kqs::quitOnTerminationSignal();

    auto window = std::make_unique<MainWindow> (getApplicationName());

    auto console = std::make_unique<Console>();
    console->startListening();
    console->setSize (1300, 700);
    console->startTimer (Console::tickMs);

    window->setContentOwned (console.release(), false);
    window->setResizable (true, false);
    window->setContentSizeLimits (480, 420, 10000, 3000);
    window->centreWithSize (1300, 700);
    window->setVisible (true);

    mainWindow = std::move (window);
}

void KQConsoleApp::shutdown()
{
    mainWindow = nullptr;
}

void KQConsoleApp::systemRequestedQuit()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}
