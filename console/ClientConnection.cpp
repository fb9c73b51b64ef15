#include "console/ClientConnection.h"
#include "console/Console.h"
#include "link/LinkCodec.h"
#include <cmath>
#include <limits>

namespace
{
    float finiteOr (const juce::var& v, float fallback)
    {
        // Values beyond float range count as non-finite too.
        const auto d = (double) v;
        return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : fallback;
    }
}

ClientConnection::ClientConnection (Console& owner)
    : LinkConnection (owner.linkReader),
      values (owner.defaultValues (false)),
      console (&owner)
{
}

ClientConnection::~ClientConnection()
{
    closeWithoutCallbacks();
}

bool ClientConnection::attachSocket (std::unique_ptr<juce::StreamingSocket> accepted)
{
    acceptTime = juce::Time::getMillisecondCounter();
    if (! takeSocket (std::move (accepted)))
        return false;

    socketHanded = true;
    return true;
}

juce::uint32 ClientConnection::millisecondsSinceAccept() const noexcept
{
    return juce::Time::getMillisecondCounter() - acceptTime.load();
}

void ClientConnection::send (const juce::ValueTree& message)
{
    if (! lostHandled && ! dropped)
        sendMessage (LinkCodec::encode (message));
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
void ClientConnection::messageReceived (const juce::MemoryBlock& body)
{
    if (lostHandled || dropped)
        return;

    const auto message = LinkCodec::decode (body);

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
        dropped = true;
        disconnect();
        return;
    }

    id = m["id"].toString();
    name = m["name"].toString().substring (0, maxNameLength);
    colour = juce::Colour::fromString (m["colour"].toString());
    const auto seqValue = (double) m["seq"];
    seq = std::isfinite (seqValue) ? (int) juce::jlimit (-2147483648.0, 2147483647.0, seqValue) : 0;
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
