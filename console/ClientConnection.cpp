#include "console/ClientConnection.h"
#include "console/Console.h"
#include "console/DeskWire.h"
#include <sys/socket.h>
#include <poll.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>

namespace
{
    /** How many bodies a reader may have waiting on the message thread before it pauses. */
    constexpr int maxPendingMessages = 64;

    /** How long a send may wait for a peer that does not read before the connection is dropped. */
    constexpr int sendPatienceMs = 250;

    float finiteOr (const juce::var& v, float fallback)
    {
        const auto d = (double) v;
        return std::isfinite (d) ? (float) d : fallback;
    }
}

ClientConnection::ClientConnection (Console& owner)
    : juce::Thread ("KQ desk connection"),
      values (owner.defaultValues (false)),
      console (&owner),
      token (std::make_shared<Token>())
{
    token->owner = this;
    acceptTime = juce::Time::getMillisecondCounter();
}

ClientConnection::~ClientConnection()
{
    token->owner = nullptr;
    signalThreadShouldExit();
    if (const auto h = handle.load(); h >= 0)
        ::shutdown (h, SHUT_RDWR);
    stopThread (4000);
    if (const auto h = handle.exchange (-1); h >= 0)
        ::close (h);
}

void ClientConnection::attachSocket (int socketHandle)
{
    jassert (handle.load() < 0);
    ::fcntl (socketHandle, F_SETFL, ::fcntl (socketHandle, F_GETFL) | O_NONBLOCK);
    handle = socketHandle;
    acceptTime = juce::Time::getMillisecondCounter();
    socketHanded = true;
    startThread();
}

bool ClientConnection::isConnected() const noexcept
{
    return socketHanded.load() && ! lostHandled && handle.load() >= 0;
}

juce::uint32 ClientConnection::millisecondsSinceAccept() const noexcept
{
    return juce::Time::getMillisecondCounter() - acceptTime;
}

void ClientConnection::disconnect()
{
    if (const auto h = handle.load(); h >= 0)
        ::shutdown (h, SHUT_RDWR);
    connectionLost();
}

//==============================================================================
void ClientConnection::send (const juce::ValueTree& message)
{
    const auto h = handle.load();
    if (h < 0 || lostHandled)
        return;

    const auto frame = deskwire::encodeFrame (message);
    auto* data = static_cast<const char*> (frame.getData());
    size_t left = frame.getSize();
    const auto start = juce::Time::getMillisecondCounter();

    while (left > 0)
    {
        const auto n = ::send (h, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            data += n;
            left -= (size_t) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;

        const auto waited = (int) (juce::Time::getMillisecondCounter() - start);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < sendPatienceMs)
        {
            pollfd p { h, POLLOUT, 0 };
            ::poll (&p, 1, sendPatienceMs - waited);
            continue;
        }

        // A peer that stopped reading, or a closed socket: the reader will see
        // the end and report the loss.
        ::shutdown (h, SHUT_RDWR);
        return;
    }
}

void ClientConnection::sendSet (const juce::String& paramId, double value, bool gesture)
{
    juce::ValueTree m ("set");
    m.setProperty (paramId, value, nullptr);
    if (gesture)
        m.setProperty ("g", true, nullptr);
    send (m);
}

void ClientConnection::sendGesture (const juce::String& paramId, bool begin)
{
    juce::ValueTree m ("gesture");
    m.setProperty ("id", paramId, nullptr);
    m.setProperty ("begin", begin, nullptr);
    send (m);
}

//==============================================================================
bool ClientConnection::readExactly (void* dest, size_t numBytes)
{
    auto* out = static_cast<char*> (dest);

    while (numBytes > 0)
    {
        if (threadShouldExit())
            return false;

        const auto h = handle.load();
        pollfd p { h, POLLIN, 0 };
        const auto r = ::poll (&p, 1, 100);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0)
            continue;

        const auto n = ::recv (h, out, numBytes, 0);
        if (n == 0)
            return false;
        if (n < 0)
        {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        out += n;
        numBytes -= (size_t) n;
    }
    return true;
}

void ClientConnection::run()
{
    juce::HeapBlock<char> body (deskwire::maxBodyBytes);

    while (! threadShouldExit())
    {
        juce::uint8 header[8];
        if (! readExactly (header, sizeof (header)))
            break;

        const auto frameMagic = juce::ByteOrder::littleEndianInt (header);
        const auto length = juce::ByteOrder::littleEndianInt (header + 4);
        if (frameMagic != deskwire::magic || length > deskwire::maxBodyBytes)
            break;

        if (length == 0)
            continue;

        if (! readExactly (body.get(), length))
            break;

        // A peer faster than the message thread waits here instead of
        // piling bodies up in the message queue.
        while (pendingMessages.load() >= maxPendingMessages && ! threadShouldExit())
            wait (5);

        postBody (juce::MemoryBlock (body.get(), length));
    }

    if (! threadShouldExit())
        postLost();
}

void ClientConnection::postBody (juce::MemoryBlock bodyBlock)
{
    ++pendingMessages;
    juce::MessageManager::callAsync ([t = token, b = std::move (bodyBlock)]
    {
        if (auto* c = t->owner)
        {
            --c->pendingMessages;
            c->messageReceived (b);
        }
    });
}

void ClientConnection::postLost()
{
    juce::MessageManager::callAsync ([t = token]
    {
        if (auto* c = t->owner)
            c->connectionLost();
    });
}

//==============================================================================
void ClientConnection::messageReceived (const juce::MemoryBlock& body)
{
    if (lostHandled)
        return;

    const auto message = deskwire::decodeBody (body.getData(), body.getSize());

    if (message.hasType ("hello"))        handleHello (message);
    else if (message.hasType ("params"))  handleParams (message);
    else if (message.hasType ("meters"))  handleMeters (message);
}

void ClientConnection::connectionLost()
{
    if (lostHandled)
        return;

    lostHandled = true;
    console->unregister (*this);
}

void ClientConnection::handleHello (const juce::ValueTree& m)
{
    const bool saysMaster = m["kind"].toString() == "master";

    // The first "hello" fixes the kind: a connection that changes it is closed.
    if (kindFixed && saysMaster != isMaster)
    {
        disconnect();
        return;
    }

    id = m["id"].toString();
    name = m["name"].toString().substring (0, maxNameLength);
    colour = juce::Colour::fromString (m["colour"].toString());
    seq = (int) m["seq"];
    isMaster = saysMaster;

    if (! kindFixed)
    {
        kindFixed = true;
        values = console->defaultValues (isMaster);
    }

    if (isMaster)
        console->registerMaster (*this);
    else
        console->registerStrip (*this);
}

void ClientConnection::handleParams (const juce::ValueTree& m)
{
    const auto& ids = console->idsOf (isMaster);

    for (int p = 0; p < m.getNumProperties(); ++p)
    {
        const auto propName = m.getPropertyName (p);
        const auto index = ids.indexOf (propName.toString());
        if (index < 0 || (size_t) index >= values.size())
            continue;

        const auto d = (double) m[propName];
        if (std::isfinite (d))
            values[(size_t) index] = juce::jlimit (0.0f, 1.0f, (float) d);
    }
}

void ClientConnection::handleMeters (const juce::ValueTree& m)
{
    inLevel = finiteOr (m.getProperty ("in", 0.0), inLevel);
    outLevel = finiteOr (m.getProperty ("out", 0.0), outLevel);
    grLevel = finiteOr (m.getProperty ("gr", 0.0), grLevel);
    gateLevel = finiteOr (m.getProperty ("gate", 0.0), gateLevel);
    vuL = finiteOr (m.getProperty ("vuL", -60.0), vuL);
    vuR = finiteOr (m.getProperty ("vuR", -60.0), vuR);
    pkL = finiteOr (m.getProperty ("pkL", 0.0), pkL);
    pkR = finiteOr (m.getProperty ("pkR", 0.0), pkR);
}
