// The program itself under Xvfb with a window manager: it starts, listens on
// the desk's port, runs on with the port taken, opens and closes the detail
// view of a live instance from real clicks, and quits from its window, on SIGTERM or on SIGINT.
#include <gtest/gtest.h>
#include "tests/console/DeskPeer.h"
#include "engine/PluginProcessor.h"
#include "link/ConsoleLink.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>
#include <fcntl.h>

using desktest::DeskPeer;
using desktest::pumpUntil;

namespace
{
constexpr int deskPort = 50873;

bool haveTool (const char* name)
{
    return juce::File ("/usr/bin").getChildFile (name).existsAsFile();
}

/** The path of this test program, for the runs of its own tests that it starts. */
juce::String thisProgram()
{
    return juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
}

constexpr const char* isolatedVariable = "KQ_DESK_APP_ISOLATED";

/** What a run of one test of this program in namespaces of its own printed and returned. */
struct IsolatedRun
{
    bool ran = false;
    juce::uint32 exitCode = 0;
    juce::String output;
};

/** Where the machine allows it (as root), runs the named test of this program again in a mount
    and network namespace of its own: a /var/tmp of its own for the desk's single-instance lock,
    a loopback of its own for its port. A desk running elsewhere on the machine, or another test
    of the run, then takes neither, nor gets the test's instances. Not run where it cannot be. */
IsolatedRun runIsolated (const juce::String& testName)
{
    IsolatedRun run;
    if (std::getenv (isolatedVariable) != nullptr
        || std::system ("unshare -m -n --fork sh -c 'ip link set lo up' >/dev/null 2>&1") != 0)
        return run;

    const juce::String script =
        "mount -t tmpfs tmpfs /var/tmp && ip link set lo up && exec \"$0\" --gtest_filter=\"$1\"";
    ::setenv (isolatedVariable, "1", 1);
    juce::ChildProcess child;
    run.ran = child.start (juce::StringArray { "unshare", "-m", "-n", "--fork", "sh", "-c", script,
                                               thisProgram(), testName });
    ::unsetenv (isolatedVariable);
    if (run.ran)
    {
        run.output = child.readAllProcessOutput();
        child.waitForProcessToFinish (10000);
        run.exitCode = child.getExitCode();
    }
    return run;
}

/** How the desk is asked to quit: its window closed as the window manager's close button
    does, SIGTERM as at logout, or SIGINT as Ctrl-C in the terminal that started it. */
enum class Quit { closeWindow, terminate, interrupt };

/** Starts the desk under its own Xvfb and window manager. Once the trigger file exists,
    the child test named by insideDisplay (if any) runs inside that display with the
    program's pid, then the desk is asked to quit from there; the output then says how the
    child, the closer and the program ended. */
std::unique_ptr<juce::ChildProcess> startDesk (const juce::File& trigger, Quit quit = Quit::closeWindow,
                                               const juce::String& insideDisplay = {})
{
    const juce::String closer = quit == Quit::closeWindow
        ? "KQ_DESK_CLOSE_WINDOW=1 \"$KQ_TESTS\" --gtest_filter=DeskAppChild.CloseWindow >/dev/null 2>&1\n"
        : quit == Quit::terminate ? "kill -TERM $app\n" : "kill -INT $app\n";
    const juce::String script =
        "openbox >/dev/null 2>&1 & wm=$!\n"
        "sleep 0.5\n"
        "\"$KQ_APP\" >/dev/null 2>&1 & app=$!\n"
        "n=0; while [ ! -e \"$KQ_TRIGGER\" ] && [ $n -lt 300 ]; do sleep 0.1; n=$((n+1)); done\n"
        "if [ -n \"$KQ_CHILD\" ]; then\n"
        "  out=$(KQ_DESK_CHILD=1 KQ_APP_PID=$app \"$KQ_TESTS\" --gtest_filter=\"$KQ_CHILD\" 2>&1); echo child=$?\n"
        "  echo \"$out\" | grep -E 'Failure|Expected|Actual|Which is|Value of|measured'\n"
        "fi\n"
        + closer +
        "echo closer=$?\n"
        "n=0; while kill -0 $app 2>/dev/null && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); done\n"
        "if kill -0 $app 2>/dev/null; then kill -9 $app; echo app=hung; else wait $app; echo app=$?; fi\n"
        "kill $wm 2>/dev/null\n";

    ::setenv ("KQ_APP", KQ_DESK_APP, 1);
    ::setenv ("KQ_TRIGGER", trigger.getFullPathName().toRawUTF8(), 1);
    ::setenv ("KQ_CHILD", insideDisplay.toRawUTF8(), 1);
    ::setenv ("KQ_TESTS", thisProgram().toRawUTF8(), 1);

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
TEST_F (DeskApp, StartsListensRunsWithThePortTakenAndQuitsFromItsWindowOrOnSigtermOrSigint)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto isolated = runIsolated (juce::String (info->test_suite_name()) + "." + info->name());
    if (isolated.ran)
    {
        if (isolated.output.contains ("[  SKIPPED ]"))
            GTEST_SKIP() << isolated.output;
        EXPECT_EQ (isolated.exitCode, 0u) << isolated.output;
        EXPECT_TRUE (isolated.output.contains ("[  PASSED  ] 1 test")) << isolated.output;
        std::cout << isolated.output.fromFirstOccurrenceOf ("measured", true, false).upToFirstOccurrenceOf ("\n", false, false) << std::endl;
        return;
    }

    {
        // With the port taken it still starts, and quits from its window. The holder is not
        // handed to the programs started: one outliving the run (xvfb-run does not wait for
        // its server to end) would keep the port taken for the next.
        juce::StreamingSocket holder;
        if (! holder.createListener (deskPort, "127.0.0.1"))
            GTEST_SKIP() << "port " << deskPort << " is in use on this machine";
        ::fcntl (holder.getRawSocketHandle(), F_SETFD, FD_CLOEXEC);

        auto desk = startDesk (trigger);
        ASSERT_NE (desk, nullptr);
        trigger.create();

        ASSERT_TRUE (desk->waitForProcessToFinish (40000));
        const auto output = desk->readAllProcessOutput();
        EXPECT_TRUE (output.contains ("closer=0")) << output;
        EXPECT_TRUE (output.contains ("app=0")) << output;
        trigger.deleteFile();
    }

    // It listens on the desk's port and answers a strip's hello; closing its window, SIGTERM
    // and SIGINT all quit it cleanly, closing the instance's connection and freeing the port.
    for (const auto quit : { Quit::closeWindow, Quit::terminate, Quit::interrupt })
    {
        SCOPED_TRACE (quit == Quit::closeWindow ? "window closed" : quit == Quit::terminate ? "SIGTERM" : "SIGINT");

        // In the first run a live channel strip comes first on the desk (its seq is 1):
        // inside the display its header is clicked and its detail view runs while it moves.
        const bool withDetail = quit == Quit::closeWindow;
        auto desk = startDesk (trigger, quit, withDetail ? "DeskAppChild.OpensAndClosesTheDetailView" : "");
        ASSERT_NE (desk, nullptr);

        DeskPeer peer;
        ASSERT_TRUE (pumpUntil ([&] { return peer.connect (deskPort); }, 20000));

        std::unique_ptr<TRProcessor> strip;
        std::unique_ptr<ConsoleLink> link;
        if (withDetail)
        {
            strip = std::make_unique<TRProcessor> ("/kqconsole52.deskapptest.rail");
            link = std::make_unique<ConsoleLink> (*strip, deskPort);
            ASSERT_TRUE (pumpUntil ([&] { return link->connected.load(); }, 10000));
        }
        ASSERT_TRUE (peer.hello ("app-test", 100));
        EXPECT_TRUE (peer.waitFor ("solocut", 5000));

        trigger.create();
        for (int i = 0; desk->isRunning() && i < 1200; ++i)
        {
            if (strip != nullptr)
                strip->getParameters()[0]->setValueNotifyingHost ((float) (i % 40) / 40.0f);
            desktest::pump (50);
        }
        ASSERT_TRUE (desk->waitForProcessToFinish (30000));
        const auto output = desk->readAllProcessOutput();
        EXPECT_TRUE (output.contains ("closer=0")) << output;
        EXPECT_TRUE (output.contains ("app=0")) << output;
        if (withDetail)
        {
            EXPECT_TRUE (output.contains ("child=0")) << output;
            std::cout << output.fromFirstOccurrenceOf ("measured", true, false).upToFirstOccurrenceOf ("\n", false, false) << std::endl;
        }

        EXPECT_TRUE (peer.waitForClose (3000));
        juce::StreamingSocket again;
        EXPECT_TRUE (again.createListener (deskPort, "127.0.0.1"));
        trigger.deleteFile();
    }
}

//==============================================================================
// Inside the desk's display.
namespace
{
/** The desk's window, waited for up to 15 s; 0 when it does not come. */
Window findDeskWindow (Display* display)
{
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
    return window;
}

/** The pixels of an area of the window, row by row. */
std::vector<unsigned long> pixelsOf (Display* display, Window window, juce::Rectangle<int> area)
{
    std::vector<unsigned long> pixels;
    if (auto* img = XGetImage (display, window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back (XGetPixel (img, x, y));
        XDestroyImage (img);
    }
    return pixels;
}

/** How many pixels differ between two grabs of one area (all of them when a grab failed). */
int pixelsChanged (const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.empty() || a.size() != b.size())
        return (int) juce::jmax (a.size(), b.size(), (size_t) 1);
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

/** Asks the window manager to bring the window to the front, as a task bar does. */
void activate (Display* display, Window window)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow (display, window);
    XSync (display, False);
}

/** A real left click at a point of the window, through the XTest extension. */
void clickAt (Display* display, Window window, juce::Point<int> at)
{
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), at.x, at.y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XSync (display, False);
    juce::Thread::sleep (100);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XSync (display, False);
    juce::Thread::sleep (60);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
}

/** Resident anonymous memory (the heap, not mapped files such as fonts) of a process in kB. */
juce::int64 residentAnonKb (const juce::String& pid)
{
    const auto status = juce::File ("/proc/" + pid + "/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("RssAnon:", false, false).trim().getLargeIntValue();
}
} // namespace

// Runs inside the desk's display: finds its window and asks it to close, as the
// window manager's close button does. Skipped unless the app test started it.
TEST (DeskAppChild, CloseWindow)
{
    if (std::getenv ("KQ_DESK_CLOSE_WINDOW") == nullptr)
        GTEST_SKIP() << "runs only inside the app test's display";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    const Window window = findDeskWindow (display);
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

// Runs inside the desk's display with a live strip first on the desk: a click on
// its header opens the detail view (the place of "Chiudi" changes), the desk then
// runs 10 s with the view open without growing, and "Chiudi" closes the view (the
// place looks as before).
TEST (DeskAppChild, OpensAndClosesTheDetailView)
{
    if (std::getenv ("KQ_DESK_CHILD") == nullptr)
        GTEST_SKIP() << "runs only inside the app test's display";
    const juce::String pid (std::getenv ("KQ_APP_PID"));

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE (XTestQueryExtension (display, &event, &error, &major, &minor));
    const Window window = findDeskWindow (display);
    ASSERT_NE (window, 0u);
    activate (display, window);   // a Channel's own window may open over it
    juce::Thread::sleep (1000);

    XWindowAttributes attributes {};
    ASSERT_TRUE (XGetWindowAttributes (display, window, &attributes));
    const int W = attributes.width, H = attributes.height;

    // The desk's layout: "Chiudi" sits at the right of the view's button row, the
    // first strip's header at the viewport's left, scaled to the window height.
    const juce::Rectangle<int> chiudi (W - 16 - 100 + 8, 56 + 14 + 4, 100 - 16, 28 - 8);
    const float scale = juce::jlimit (0.6f, 1.35f, (float) (H - 72 - 8) / 470.0f);
    const juce::Point<int> header (8 + juce::roundToInt (44.0f * scale), 64 + juce::roundToInt (30.0f * scale));

    // A click that a rebuild of the strips interrupts (another instance joining
    // between press and release) is tried once more.
    const auto desk = pixelsOf (display, window, chiudi);
    const auto clickUntil = [&] (juce::Point<int> at, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 2 && ! done(); ++attempt)
        {
            clickAt (display, window, at);
            juce::Thread::sleep (800);
        }
    };
    const int smallChange = chiudi.getWidth() * chiudi.getHeight() / 50;
    clickUntil (header, [&] { return pixelsChanged (desk, pixelsOf (display, window, chiudi)) > smallChange; });
    const int opened = pixelsChanged (desk, pixelsOf (display, window, chiudi));
    EXPECT_GT (opened, smallChange);

    // Settle, then 10 s with the view of a moving instance open.
    juce::Thread::sleep (3000);
    const auto before = residentAnonKb (pid);
    juce::Thread::sleep (10000);
    const auto after = residentAnonKb (pid);
    EXPECT_GT (before, 0);
    EXPECT_LT (after - before, 1024) << before << " kB before, " << after << " kB after";

    clickUntil (chiudi.getCentre(), [&] { return pixelsChanged (desk, pixelsOf (display, window, chiudi)) <= smallChange; });
    const int closed = pixelsChanged (desk, pixelsOf (display, window, chiudi));
    EXPECT_LE (closed, smallChange);
    std::cout << "measured: \"Chiudi\" area of " << desk.size() << " pixels, " << opened << " changed when open, "
              << closed << " when closed again; heap with the view open " << before << " kB, 10 s later "
              << after << " kB" << std::endl;
    XCloseDisplay (display);
}
