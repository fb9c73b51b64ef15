#pragma once
// Hovering over a control on a real (virtual) display, for the tooltip tests.
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace hover
{
    /** The tooltip windows among the window's children. */
    inline std::vector<juce::TooltipWindow*> tooltipWindowsOf (juce::Component& window)
    {
        std::vector<juce::TooltipWindow*> found;

        for (auto* child : window.getChildren())
            if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child))
                found.push_back (tip);

        return found;
    }

    /** Shows the window on the desktop, moves the mouse onto the middle of target and
        waits up to 5 s, as a user rests it there. Returns the window's tooltip window once
        it shows, or null. The pointer is the display's, shared by every test of a run:
        the tests that hover take turns, and a pointer that another test moved is put
        back. */
    inline juce::TooltipWindow* tipShownOver (juce::Component& window, juce::Component& target)
    {
        auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

        juce::InterProcessLock pointer ("kq-tests-pointer");
        const juce::InterProcessLock::ScopedLockType turn (pointer);

        if (! window.isOnDesktop())
        {
            window.setTopLeftPosition (60, 60);
            window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window.setVisible (true);
            pump (200);
            window.toFront (true);   // the active application: tips show only there
            pump (50);
        }

        auto* peer = window.getPeer();
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        const auto centre = target.localPointToGlobal (target.getLocalBounds().getCentre()).toFloat();

        // The pointer goes there (the tooltip reads where it is), and the move reaches the
        // peer (the motion event of a warp may wait unread in the display's queue).
        auto moveThere = [&]
        {
            mouse.setScreenPosition (centre);
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    peer->globalToLocal (centre), {},
                                    juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };

        moveThere();

        for (int i = 0; i < 250; ++i)
        {
            pump (20);

            for (auto* tip : tooltipWindowsOf (window))
                if (tip->isVisible())
                    return tip;

            // Another test's window may take the focus: tips show only in the active application.
            if (! juce::Process::isForegroundProcess())
                window.toFront (true);

            if (mouse.getScreenPosition().getDistanceFrom (centre) > 0.5f || mouse.getComponentUnderMouse() != &target)
                moveThere();
        }

        return nullptr;
    }
}
