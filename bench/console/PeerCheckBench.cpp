// Cost of accepting one loopback connection and looking up the owner of its peer, with 0, 500
// and 1000 other connections open (both of their ends in this process, so twice as many
// sockets), through the socket-diagnostics query the desk uses and through the /proc tables
// it falls back to. The desk pays this once per accepted connection.
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include "link/PeerCheck.h"

namespace
{
    int portOf (int handle, bool peer)
    {
        sockaddr_in address {};
        socklen_t length = sizeof (address);
        auto* a = reinterpret_cast<sockaddr*> (&address);
        return (peer ? ::getpeername (handle, a, &length) : ::getsockname (handle, a, &length)) == 0
                   ? ntohs (address.sin_port) : -1;
    }

    // Closed with a reset, so that no TIME_WAIT leftovers pile up in the tables run by run.
    void closeAtOnce (juce::StreamingSocket& socket)
    {
        const linger reset { 1, 0 };
        ::setsockopt (socket.getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &reset, sizeof (reset));
        socket.close();
    }

    void acceptAndCheck (benchmark::State& state, PeerCheck::Source source)
    {
        juce::StreamingSocket listener;
        if (! listener.createListener (0, "127.0.0.1"))
        {
            state.SkipWithError ("no listener");
            return;
        }

        const int port = listener.getBoundPort();
        std::vector<std::unique_ptr<juce::StreamingSocket>> open;

        for (int i = 0; i < (int) state.range (0); ++i)
        {
            auto client = std::make_unique<juce::StreamingSocket>();
            if (! client->connect ("127.0.0.1", port, 1000))
            {
                state.SkipWithError ("could not open the other connections");
                return;
            }
            open.push_back (std::move (client));
            open.emplace_back (listener.waitForNextConnection());
        }

        const auto me = (juce::int64) ::geteuid();

        for (auto _ : state)
        {
            juce::StreamingSocket client;
            client.connect ("127.0.0.1", port, 1000);
            std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());

            if (accepted == nullptr)
            {
                state.SkipWithError ("accept failed");
                break;
            }

            const auto handle = accepted->getRawSocketHandle();
            const auto owner = PeerCheck::ownerOf (portOf (handle, true), portOf (handle, false), source);

            if (owner != me)
            {
                state.SkipWithError ("the peer's owner was not found");
                break;
            }

            closeAtOnce (*accepted);
            closeAtOnce (client);
        }

        for (auto& s : open)
            if (s != nullptr)
                closeAtOnce (*s);
    }
}

BENCHMARK_CAPTURE (acceptAndCheck, socketDiagnostics, PeerCheck::Source::socketDiagnostics)
    ->ArgName ("open")->Arg (0)->Arg (500)->Arg (1000)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (acceptAndCheck, procTables, PeerCheck::Source::procTables)
    ->ArgName ("open")->Arg (0)->Arg (500)->Arg (1000)->Unit (benchmark::kMicrosecond);
