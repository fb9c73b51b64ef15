#pragma once

namespace kqs
{
/** Makes SIGTERM (logout, a session manager) and SIGINT (Ctrl-C in a terminal) quit the
    program exactly as closing its window does: settings saved, connections closed, exit
    status 0. The signal handler only writes a byte into a pipe; the message thread reads it
    and asks the application to quit. A second signal of the same kind, should the quit
    hang, ends the program at once.

    For programs only (the Channel standalone and the desk), never inside a plug-in host.
    Call on the message thread, after JUCE's message manager exists (it installs a SIGINT
    handler of its own, which this replaces); later calls do nothing. */
void quitOnTerminationSignal();
}
