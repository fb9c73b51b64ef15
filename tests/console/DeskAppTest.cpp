// The program itself under Xvfb with a window manager: it starts, listens on
// the desk's port, runs on with the port taken, and quits from its window or on SIGTERM.
#include <gtest/gtest.h>
#include "tests/console/DeskPeer.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>

using desktest::DeskPeer;
using desktest::pumpUntil;

namespace
{
constexpr int deskPort = 50873;

bool haveTool (const char* name)
{
    return juce::File ("/usr/bin").getChildFile (name).existsAsFile();
}

/** How the desk is asked to quit: its window closed as the window manager's close button
    does, or SIGTERM as at logout. */
enum class Quit { closeWindow, terminate };

/** Starts the desk under its own Xvfb and window manager. Once the trigger file exists it
    is asked to quit from inside that display; the output then says how the closer and the
    program ended. */
std::unique_ptr<juce::ChildProcess> startDesk (const juce::File& trigger, Quit quit = Quit::closeWindow)
{
    const juce::String closer = quit == Quit::closeWindow
        ? "KQ_DESK_CLOSE_WINDOW=1 \"$KQ_TESTS\" --gtest_filter=DeskAppChild.CloseWindow >/dev/null 2>&1\n"
        : "kill -TERM $app\n";
    const juce::String script =
        "openbox >/dev/null 2>&1 & wm=$!\n"
        "sleep 0.5\n"
        "\"$KQ_APP\" >/dev/null 2>&1 & app=$!\n"
        "n=0; while [ ! -e \"$KQ_TRIGGER\" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\n"
        + closer +
        "echo closer=$?\n"
        "n=0; while kill -0 $app 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done\n"
        "if kill -0 $app 2>/dev/null; then kill -9 $app; echo app=hung; else wait $app; echo app=$?; fi\n"
        "kill $wm 2>/dev/null\n";

    ::setenv ("KQ_APP", KQ_DESK_APP, 1);
    ::setenv ("KQ_TRIGGER", trigger.getFullPathName().toRawUTF8(), 1);
    ::setenv ("KQ_TESTS", juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName().toRawUTF8(), 1);

    auto child = std::make_unique<juce::ChildProcess>();
    if (! child->start (juce::StringArray { "xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "sh", "-c", script }))
        return nullptr;
    return child;
}

struct DeskApp : ::testing::Test
{
    void SetUp() override
    {
        if (! haveTool ("xvfb-run") || ! haveTool ("openbox"))
            GTEST_SKIP() << "needs xvfb-run and openbox";
        trigger = juce::File::createTempFile ("deskapp.close");
        trigger.deleteFile();
    }

    void TearDown() override { trigger.deleteFile(); }

    juce::File trigger;
};
} // namespace

// One test for all runs: the program is single-instance and every run needs the port.
TEST_F (DeskApp, StartsListensRunsWithThePortTakenAndQuitsFromItsWindowOrOnSigterm)
{
    {
        // With the port taken it still starts, and quits from its window.
        juce::StreamingSocket holder;
        if (! holder.createListener (deskPort, "127.0.0.1"))
            GTEST_SKIP() << "port " << deskPort << " is in use on this machine";

        auto desk = startDesk (trigger);
        ASSERT_NE (desk, nullptr);
        trigger.create();

        ASSERT_TRUE (desk->waitForProcessToFinish (40000));
        const auto output = desk->readAllProcessOutput();
        EXPECT_TRUE (output.contains ("closer=0")) << output;
        EXPECT_TRUE (output.contains ("app=0")) << output;
        trigger.deleteFile();
    }

    // It listens on the desk's port and answers a strip's hello; closing its window and
    // SIGTERM both quit it cleanly, closing the instance's connection and freeing the port.
    for (const auto quit : { Quit::closeWindow, Quit::terminate })
    {
        SCOPED_TRACE (quit == Quit::closeWindow ? "window closed" : "SIGTERM");
        auto desk = startDesk (trigger, quit);
        ASSERT_NE (desk, nullptr);

        DeskPeer peer;
        ASSERT_TRUE (pumpUntil ([&] { return peer.connect (deskPort); }, 20000));
        ASSERT_TRUE (peer.hello ("app-test", 1));
        EXPECT_TRUE (peer.waitFor ("solocut", 5000));

        trigger.create();
        ASSERT_TRUE (desk->waitForProcessToFinish (30000));
        const auto output = desk->readAllProcessOutput();
        EXPECT_TRUE (output.contains ("closer=0")) << output;
        EXPECT_TRUE (output.contains ("app=0")) << output;

        EXPECT_TRUE (peer.waitForClose (3000));
        juce::StreamingSocket again;
        EXPECT_TRUE (again.createListener (deskPort, "127.0.0.1"));
        trigger.deleteFile();
    }
}

// Runs inside the desk's display: finds its window and asks it to close, as the
// window manager's close button does. Skipped unless the app test started it.
TEST (DeskAppChild, CloseWindow)
{
    if (std::getenv ("KQ_DESK_CLOSE_WINDOW") == nullptr)
        GTEST_SKIP() << "runs only inside the app test's display";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    std::function<Window (Window)> find = [&] (Window w) -> Window
    {
        // JUCE writes the title as UTF8_STRING, which XFetchName does not return.
        XTextProperty title {};
        if (XGetWMName (display, w, &title) && title.value != nullptr)
        {
            const bool match = juce::String::fromUTF8 ((const char*) title.value, (int) title.nitems) == "KQ-Console 52";
            XFree (title.value);
            if (match)
                return w;
        }
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &n))
        {
            for (unsigned int i = 0; i < n && found == 0; ++i)
                found = find (children[i]);
            if (children != nullptr)
                XFree (children);
        }
        return found;
    };

    Window window = 0;
    for (int i = 0; i < 150 && window == 0; ++i)
    {
        window = find (DefaultRootWindow (display));
        if (window == 0)
            juce::Thread::sleep (100);
    }
    ASSERT_NE (window, 0u);

    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &e);
    XFlush (display);
    XCloseDisplay (display);
}
