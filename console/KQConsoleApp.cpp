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

void KQConsoleApp::initialise (const juce::String&)
{
    // Logout and session managers end programs with SIGTERM, a terminal with SIGINT: quit as
    // from the window.
    kqs::quitOnTerminationSignal();

    auto window = std::make_unique<MainWindow> (getApplicationName());

    auto console = std::make_unique<Console>();
    console->startListening();
    console->setSize (1300, 700);
    console->startTimer (33);

    window->setContentOwned (console.release(), false);
    window->setResizable (true, false);
    window->setResizeLimits (480, 420, 10000, 3000);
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
