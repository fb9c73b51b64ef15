#pragma once
#include "console/Console.h"

/**
    The desk's listener on 127.0.0.1: accepts on its own thread and hands every
    accepted socket to a new ClientConnection, which checks its peer. Only
    connections that hold their socket enter the desk's list, and of those at most
    Console::maxSilentConnections silent ones, from which nothing has come yet.
*/
class Console::Server : private juce::Thread
{
public:
    /** Binds nothing yet. */
    explicit Server (Console& owner);

    /** Stops listening. */
    ~Server() override;

    /** Listens on 127.0.0.1 at the port (address reuse on) and starts accepting. */
    bool beginWaitingForSocket (int port);

    /** Ends the accept thread and closes the listener. */
    void stop();

private:
    void run() override;
    void createConnectionObject (std::unique_ptr<juce::StreamingSocket> socket);
    void makeRoomForASilentConnection();

    Console& console;
    juce::StreamingSocket listener;
};
