#pragma once
// The popup menu on screen, for the tests of the buttons that open one.
#include <juce_gui_basics/juce_gui_basics.h>
#include "common/Pixels.h"

namespace menus
{
    /** The window of the popup menu that is showing (JUCE names them "menu"), or null.
        Ask at once: a menu of a process that the window system does not count as the
        foreground one closes itself on its next timer tick. */
    inline juce::Component* showing()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                return c;

        return nullptr;
    }

    /** The share of a menu's pixels, as painted, that show the colour. */
    inline float shareOf (juce::Component& menu, juce::Colour colour)
    {
        const auto image = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (pixels::distance (image.getPixelAt (x, y), colour) <= 2)
                    ++count;

        return (float) count / (float) juce::jmax (1, image.getWidth() * image.getHeight());
    }

    /** Closes every open menu and lets it go. */
    inline void closeAll()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    /** Clicks the button (runs what a click runs: triggerClick would post it) with its
        window on the desktop, and returns the look the menu it opens draws with, or null
        when no menu opens. */
    inline juce::LookAndFeel* lookOfMenuOpenedBy (juce::Component& window, juce::Button& button)
    {
        const bool added = ! window.isOnDesktop();

        if (added)
        {
            window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window.setVisible (true);
        }

        button.onClick();
        auto* menu = showing();
        auto* look = menu != nullptr ? &menu->getLookAndFeel() : nullptr;
        closeAll();

        if (added)
            window.removeFromDesktop();

        return look;
    }
}
