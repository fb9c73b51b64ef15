#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <dlfcn.h>

namespace
{
    /** JUCE's programs ignore X protocol errors (a window that the window manager or another
        client destroyed between two requests); outside a JUCE application it leaves Xlib's
        default handler, which ends the process. The test binaries open windows beside other
        test processes on one display, so they ignore them as the programs do. */
    void ignoreXErrorsAsJuceProgramsDo()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }
}

// Every test binary runs with JUCE's message manager initialised, so timers,
// async updates and components work as in the programs.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ignoreXErrorsAsJuceProgramsDo();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
