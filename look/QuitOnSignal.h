#pragma once

namespace kqs
{
/** Makes SIGTERM (logout, a session manager) quit the program exactly as closing its window
    does: settings saved, connections closed, exit status 0. The signal handler only writes a
    byte into a pipe; the message thread reads it and asks the application to quit. A second
    SIGTERM, should the quit hang, ends the program at once.

    For programs only (the Channel standalone and the desk), never inside a plug-in host.
    Call on the message thread; later calls do nothing. */
void quitOnTerminationSignal();
}
