#include "lifecycle/QuitOnSignal.h"
#include <juce_events/juce_events.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kqs
{
namespace
{
    int wakeFds[2] { -1, -1 };

    // Runs in signal context: write(2) and errno only.
    void onTerminationSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (wakeFds[1], &byte, 1);
        errno = savedErrno;
    }

    void onWake (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
}

void quitOnTerminationSignal()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (wakeFds[0] >= 0 || ::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (wakeFds[0], onWake);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;

    // JUCE's own SIGINT handler ends the message loop without asking the application to
    // quit, so nothing that a quit saves is saved: this one replaces it.
    for (const auto signal : { SIGTERM, SIGINT })
        ::sigaction (signal, &action, nullptr);
}
}
