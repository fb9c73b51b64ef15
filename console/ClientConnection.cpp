/*
 * Keeps the desk's picture of one instance up to date from the frames its link delivers, and sends
 * the desk's changes back. A frame is first scanned as "meters"; one that the scan does not take
 * is decoded and handled as "hello" or "params". "hello" fixes the kind and registers the
 * connection with the console, while the other two only write this object's fields. Once the link
 * is lost, or dropped for changing its kind, messages are neither handled nor sent.
 */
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
        // The range is tested before the cast, because converting a double that float cannot hold
        // is undefined: 1e39 gives the fallback.
        return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : fallback;
    }

    // The fields of "meters" and what a missing one reads as.
    struct MeterField
    {
        const char* name;
        float ClientConnection::* level;
        double missing;
    };

    // A row's position is also its index in MetersReading::values, so one loop can read a field
    // and another can store it through the member pointer.
    const MeterField meterFields[] = {
        { "in",   &ClientConnection::inLevel,   0.0 },
        { "out",  &ClientConnection::outLevel,  0.0 },
        { "gr",   &ClientConnection::grLevel,   0.0 },
        { "gate", &ClientConnection::gateLevel, 0.0 },
        { "vuL",  &ClientConnection::vuL,     -60.0 },
        { "vuR",  &ClientConnection::vuR,     -60.0 },
        { "pkL",  &ClientConnection::pkL,       0.0 },
        { "pkR",  &ClientConnection::pkR,       0.0 },
    };

    constexpr auto numMeterFields = sizeof (meterFields) / sizeof (meterFields[0]);

    // The type is tested first because a void var converts to 0: without it a missing field would
    // look like a sent 0.
    bool isNumber (const juce::var& v)
    {
        return (v.isBool() || v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v);
    }

    // "owner": 1 or 0; -1 when it is missing or no number.
    int flagOf (const juce::var& v)
    {
        return isNumber (v) ? ((double) v != 0.0 ? 1 : 0) : -1;
    }

    // "program": an index, -1 when it is missing, no number or negative.
    int programOf (const juce::var& v)
    {
        if (! isNumber (v) || (double) v < 0.0)
            return -1;
        // Capped before the cast, which would overflow: 3e9 gives 2147483647, and 2.7 gives 2.
        return (int) juce::jmin ((double) v, (double) std::numeric_limits<int>::max());
    }
}

// Every instance sends "meters" twenty times a second: they are read where they lie in the
// body, with no tree, names or strings made for them.
struct ClientConnection::MetersReading : LinkCodec::Visitor
{
    juce::var values[numMeterFields];
    juce::var owner, program;   // void unless the instance sends them

    MetersReading()
    {
        // A level absent from the frame reads as its "missing" value, not as the previous level:
        // without "vuL" the meter falls to -60.
        for (size_t i = 0; i < numMeterFields; ++i)
            values[i] = meterFields[i].missing;
    }

    bool type (LinkCodec::Text name) override { return name == "meters"; }

    void property (LinkCodec::Text name, const juce::var& value) override
    {
        for (size_t i = 0; i < numMeterFields; ++i)
            if (name == meterFields[i].name)
                values[i] = value;

        if (name == "owner")
            owner = value;
        else if (name == "program")
            program = value;
    }
};

ClientConnection::ClientConnection (Console& owner)
    : LinkConnection (owner.linkReader),
      values (owner.defaultValues (false)),
      console (&owner)
{
}

ClientConnection::~ClientConnection()
{
    // Has to happen here, while the members and overrides still exist; in the base destructor a
    // callback could no longer reach them.
    closeWithoutCallbacks();
}

bool ClientConnection::attachSocket (std::unique_ptr<juce::StreamingSocket> accepted)
{
    // Stamped before socketHanded is set: isHelloOverdue tests that flag first, so it never
    // measures from the initial 0.
    acceptTime = juce::Time::getMillisecondCounter();
    if (! takeSocket (std::move (accepted)))
        return false;

    socketHanded = true;
    return true;
}

juce::uint32 ClientConnection::millisecondsSinceAccept() const noexcept
{
    // Unsigned subtraction survives the counter's wrap-around: accepted at 4294967290 and read at
    // 10 gives 16.
    return juce::Time::getMillisecondCounter() - acceptTime.load();
}

bool ClientConnection::isHelloOverdue() const
{
    return hasSocket() && isConnected() && ! hasHello() && millisecondsSinceAccept() > Console::helloTimeoutMs;
}

void ClientConnection::send (const juce::ValueTree& message)
{
    if (! lostHandled && ! dropped)
        sendMessage (LinkCodec::encode (message));
}

void ClientConnection::sendSet (const juce::String& paramId, double value, bool gesture)
{
    // The parameter's id is itself the property name: "quality" at 1 travels as quality = 1, plus
    // g = true in a gesture.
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
    // A frame delivered after the loss or the drop must not register the connection again.
    if (lostHandled || dropped)
        return;

    MetersReading meters;

    if (LinkCodec::scan (body.getData(), body.getSize(), meters))
    {
        handleMeters (meters);
        return;
    }

    const auto message = LinkCodec::decode (body);

    if (message.hasType ("hello"))        handleHello (message);
    else if (message.hasType ("params"))  handleParams (message);
}

void ClientConnection::connectionLost()
{
    // Lets the console unregister this connection once only, however often the loss is reported.
    if (lostHandled)
        return;

    lostHandled = true;
    console->unregister (*this);
}

void ClientConnection::handleHello (const juce::ValueTree& m)
{
    // Anything but "master", a missing "kind" included, makes a strip.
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
    // Clamped as a double before the cast: 3e9 becomes 2147483647, and NaN becomes 0.
    seq = std::isfinite (seqValue) ? (int) juce::jlimit (-2147483648.0, 2147483647.0, seqValue) : 0;
    isMaster = saysMaster;

    if (! kindFixed)
    {
        kindFixed = true;
        // Done for the first "hello" only, so a repeated one keeps the values that "params" has
        // brought since.
        values = console->defaultValues (isMaster);
    }

    // Comes last, because registering compares the id and sorts by seq.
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
        // The position in the id list is the index into values; names the desk does not know are
        // skipped.
        const auto index = ids.indexOf (propName.toString());
        if (index < 0 || (size_t) index >= values.size())
            continue;

        const auto d = (double) m[propName];
        // 1.5 is stored as 1, while NaN leaves the old value standing.
        if (std::isfinite (d))
            values[(size_t) index] = juce::jlimit (0.0f, 1.0f, (float) d);
    }
}

void ClientConnection::handleMeters (const MetersReading& m)
{
    // A level that was sent but is not finite keeps the last good one, unlike a missing one, which
    // takes its table value.
    for (size_t i = 0; i < numMeterFields; ++i)
        this->*meterFields[i].level = finiteOr (m.values[i], this->*meterFields[i].level);

    // Nothing is carried over from the frame before: a field left out of this one reads -1 again.
    railOwner = flagOf (m.owner);
    program = programOf (m.program);
}
