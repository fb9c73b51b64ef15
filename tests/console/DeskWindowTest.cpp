// The desk's window under the test display's window manager: its content area is held at the
// desk's minimum, whatever frame the window manager puts around it.
#include <gtest/gtest.h>
#include "console/KQConsoleApp.h"
#include "tests/console/DeskPeer.h"
#include <X11/Xlib.h>

using desktest::pumpUntil;

TEST (DeskWindow, HoldsItsContentAreaAtTheMinimumInsideTheNativeFrame)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    {
        KQConsoleApp::MainWindow window ("KQ-Console 52 window test");
        auto content = std::make_unique<juce::Component>();
        content->setSize (1300, 700);
        window.setContentOwned (content.release(), false);
        window.setResizable (true, false);
        window.setContentSizeLimits (480, 420, 10000, 3000);
        window.centreWithSize (1300, 700);
        window.setVisible (true);

        const std::function<bool()> framed = [&]
        {
            if (auto* peer = window.getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                    return (*frame).getTopAndBottom() > 0;
            return false;
        };
        if (! pumpUntil (framed, 5000))
            GTEST_SKIP() << "no window manager frames the window";
        desktest::pump (300);

        // Shrunk far below the minimum, as a client's own request reaches the window manager,
        // which holds it at the window's size hints.
        const auto client = (Window) window.getWindowHandle();
        XResizeWindow (display, client, 200, 200);
        XSync (display, False);
        pumpUntil ([&] { return window.getWidth() < 1300; }, 3000);
        desktest::pump (300);

        XWindowAttributes attributes {};
        ASSERT_TRUE (XGetWindowAttributes (display, client, &attributes));
        const auto frame = window.getPeer()->getFrameSize();
        SCOPED_TRACE ("frame " + std::to_string (frame.getLeftAndRight()) + " x " + std::to_string (frame.getTopAndBottom()));
        EXPECT_EQ (attributes.width, 480);
        EXPECT_EQ (attributes.height, 420);
        EXPECT_EQ (window.getContentComponent()->getWidth(), 480);
        EXPECT_EQ (window.getContentComponent()->getHeight(), 420);
    }

    XCloseDisplay (display);
}
