#include "console/ConsoleServer.h"

Console::Server::Server (Console& owner)
    : juce::Thread ("KQ desk server"), console (owner)
{
}

Console::Server::~Server()
{
    stop();
}

bool Console::Server::beginWaitingForSocket (int port)
{
    stop();

    if (! listener.createListener (port, "127.0.0.1"))
    {
        listener.close();
        return false;
    }

    startThread();
    return true;
}

void Console::Server::stop()
{
    // The accept loop waits in short steps, so it sees the request by itself.
    stopThread (4000);
    listener.close();
}

void Console::Server::run()
{
    while (! threadShouldExit())
    {
        if (listener.waitUntilReady (true, 100) != 1 || threadShouldExit())
            continue;

        std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
        if (socket != nullptr)
            createConnectionObject (std::move (socket));
    }
}

void Console::Server::createConnectionObject (std::unique_ptr<juce::StreamingSocket> socket)
{
    {
        const juce::ScopedLock sl (Console::connLock());
        if (console.connections.size() >= Console::maxConnections)
            return; // the socket closes as it goes
    }

    // The connection gets its socket (and checks the peer) before the tick can
    // see it, so a purge never meets a connection that is about to be used.
    auto connection = std::make_unique<ClientConnection> (console);
    if (! connection->attachSocket (std::move (socket)))
        return;

    const juce::ScopedLock sl (Console::connLock());
    makeRoomForASilentConnection();
    console.connections.add (connection.release());
}

void Console::Server::makeRoomForASilentConnection()
{
    // A real instance says "hello" as soon as it is connected; until then every
    // connection counts as silent. Silent ones have places of their own, and when those
    // are full the one silent longest makes way, so a flood of connections that never
    // speak neither takes the desk's places nor keeps a newcomer out.
    ClientConnection* longest = nullptr;
    int silent = 0;

    for (auto* c : console.connections)
    {
        if (! c->isSilent())
            continue;

        ++silent;

        if (longest == nullptr || c->millisecondsSinceAccept() > longest->millisecondsSinceAccept())
            longest = c;
    }

    // Hung up, not deleted: the tick purges it once its reader has reported the end.
    if (silent >= Console::maxSilentConnections && longest != nullptr)
        longest->hangUp();
}
