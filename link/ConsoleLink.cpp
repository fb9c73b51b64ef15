/*
 * Mirrors the processor's non-meter parameters to a desk over a local port and applies what the
 * desk sends back. A parameter change only raises a flag, on whatever thread it comes; the 50 ms
 * timer collects the flags and sends the values and the meters, or tries to connect while there is
 * no connection. Incoming messages reach handleMessage, which picks the action by the tree's type.
 * openGestures records the gestures the desk holds open, so that a lost connection or the
 * destructor can end them.
 */
#include "link/ConsoleLink.h"
#include "link/LinkCodec.h"
#include "dsp/MeterParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    std::atomic<int> nextSeq { 0 };

    constexpr int tickMs = 50;
    constexpr int connectTimeoutMs = 50;
    // The counter starts at this value, so the first attempt comes on the second tick, about 100
    // ms in: 38 is not above 38, but 39 is. After an attempt it restarts at 0 and the next comes
    // 40 ticks later, about 2 s.
    constexpr int retryTicksStart = 38;
    constexpr int maxChannelCount = 256;

    // The form juce::Uuid::toString() gives: 32 lowercase hex digits.
    bool isUuidText (const juce::String& s)
    {
        return s.length() == 32 && s.containsOnly ("0123456789abcdef");
    }

    // The digits are not padded: 0x00336699 gives "336699".
    juce::String colourText (juce::uint32 argb)
    {
        return juce::String::toHexString ((juce::int64) argb);
    }

    // A var as a double, without the undefined behaviour of casting a huge or
    // non-finite value to int later on.
    double toDouble (const juce::var& v)
    {
        return static_cast<double> (v);
    }

    float toFloatClamped (double v)
    {
        constexpr auto maxFloat = (double) std::numeric_limits<float>::max();

        // NaN goes through as NaN, while an infinity becomes the largest finite float of its sign.
        if (std::isnan (v))
            return (float) v;

        return (float) juce::jlimit (-maxFloat, maxFloat, v);
    }
}

ConsoleLink::ConsoleLink (ConsoleLinkHost& h, int portToUse)
    : host (h), state (h.linkState()), port (portToUse)
{
    linkSeq = ++nextSeq;

    for (auto* p : host.linkProcessor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! trc::MeterParams::isMeter (*ranged))
                paramIds.add (ranged->paramID);

    dirty.reset (new std::atomic<bool>[(size_t) juce::jmax (1, paramIds.size())]);

    for (int i = 0; i < paramIds.size(); ++i)
        dirty[(size_t) i] = false;

    // The ids and flags are complete before the first listener is added, because parameterChanged
    // can then run at once on another thread and reads both without a lock.
    for (auto& id : paramIds)
        state.addParameterListener (id, this);

    retryTicks = retryTicksStart;
    startTimer (tickMs);
}

ConsoleLink::~ConsoleLink()
{
    // With the timer stopped first, no new tick tries to reconnect while the rest is taken down.
    stopTimer();

    for (auto& id : paramIds)
        state.removeParameterListener (id, this);

    closeWithoutCallbacks();
    endOpenGestures();
}

void ConsoleLink::parameterChanged (const juce::String& parameterID, float)
{
    // Any thread, the audio thread included: no lock, no allocation.
    for (int i = 0; i < paramIds.size(); ++i)
    {
        if (paramIds.getReference (i) == parameterID)
        {
            // The value itself is not kept: the tick reads the current one, so several changes
            // within one tick go out as a single value.
            dirty[(size_t) i].exchange (true);
            return;
        }
    }
}

void ConsoleLink::connectionMade()
{
    connected = true;
    lastName = {};
    lastId = {};
    sendHello();
    sendAllParams();
}

void ConsoleLink::connectionLost()
{
    connected = false;
    // The desk can no longer lift a solo cut, end a gesture or change the global amounts, so each
    // goes back to rest here.
    soloCut = false;
    endOpenGestures();
    host.linkGlobal (0.0f, 0.0f);
}

void ConsoleLink::sendHello()
{
    // Kept as what the desk was last told; the timer sends another hello when one of the three
    // differs.
    lastName = host.getTrackName();
    lastColour = host.getTrackColour().getARGB();
    lastId = host.getConsoleId();

    auto& processor = host.linkProcessor();
    auto channels = processor.getBusCount (true) > 0 ? processor.getChannelCountOfBus (true, 0) : 0;

    juce::ValueTree hello ("hello");
    hello.setProperty ("id", lastId, nullptr);
    hello.setProperty ("name", lastName, nullptr);
    hello.setProperty ("colour", colourText (lastColour), nullptr);
    hello.setProperty ("ch", juce::jmax (1, channels), nullptr);
    hello.setProperty ("kind", juce::String (host.linkKind()), nullptr);
    hello.setProperty ("seq", linkSeq, nullptr);
    send (hello);
}

void ConsoleLink::sendAllParams()
{
    juce::ValueTree params ("params");

    for (int i = 0; i < paramIds.size(); ++i)
    {
        // Cleared before the value is read: a change that lands in between raises the flag again
        // and goes out on the next tick. The other order could lose it.
        dirty[(size_t) i] = false;

        if (auto* p = state.getParameter (paramIds[i]))
            params.setProperty (paramIds[i], (double) p->getValue(), nullptr);
    }

    send (params);
}

void ConsoleLink::send (const juce::ValueTree& message)
{
    sendMessage (LinkCodec::encode (message));
}

void ConsoleLink::timerCallback()
{
    if (isConnected())
    {
        if (host.getTrackName() != lastName
            || host.getTrackColour().getARGB() != lastColour
            || host.getConsoleId() != lastId)
            sendHello();

        juce::ValueTree params ("params");

        for (int i = 0; i < paramIds.size(); ++i)
            if (dirty[(size_t) i].exchange (false))
                if (auto* p = state.getParameter (paramIds[i]))
                    params.setProperty (paramIds[i], (double) p->getValue(), nullptr);

        if (params.getNumProperties() > 0)
            send (params);

        juce::ValueTree meters ("meters");
        host.readLinkMeters (meters);
        send (meters);
        return;
    }

    auto old = retryTicks++;

    if (old > retryTicksStart)
    {
        retryTicks = 0;
        connectToLocalPort (port, connectTimeoutMs);
    }
}

void ConsoleLink::messageReceived (const juce::MemoryBlock& body)
{
    handleMessage (LinkCodec::decode (body));
}

void ConsoleLink::handleMessage (const juce::ValueTree& message)
{
    if (message.hasType ("set"))
    {
        applySet (message);
    }
    else if (message.hasType ("gesture"))
    {
        applyGesture (message);
    }
    else if (message.hasType ("solocut"))
    {
        soloCut = (bool) message.getProperty ("v");
    }
    else if (message.hasType ("global"))
    {
        host.linkGlobal (toFloatClamped (toDouble (message.getProperty ("drive"))),
                         toFloatClamped (toDouble (message.getProperty ("sag"))));
    }
    else if (message.hasType ("regen"))
    {
        host.linkRegenSeed();
    }
    else if (message.hasType ("count"))
    {
        // Limited as a double before the cast to int: 1e12 becomes 256, -3 becomes 0, and a
        // non-finite number counts as 0.
        auto n = toDouble (message.getProperty ("n"));

        if (! std::isfinite (n))
            n = 0.0;

        host.linkChannelCount ((int) juce::jlimit (0.0, (double) maxChannelCount, n));
    }
    else if (message.hasType ("newid"))
    {
        auto id = message.getProperty ("id").toString();

        if (! isUuidText (id))
            return;

        host.setConsoleId (id);
        host.linkRegenSeed();
        // Repeats the greeting of a new connection under the new id, and records that id as sent
        // so the next tick does not greet again.
        sendHello();
        sendAllParams();
    }
}

void ConsoleLink::applySet (const juce::ValueTree& message)
{
    const bool g = message.getProperty ("g");

    for (int i = 0; i < message.getNumProperties(); ++i)
    {
        auto name = message.getPropertyName (i);
        auto* p = mirroredParameter (name.toString());

        if (p == nullptr)
            continue;

        auto value = toDouble (message.getProperty (name));

        // One unusable value is skipped and the rest of the message still applies.
        if (! std::isfinite (value))
            continue;

        // A change inside a gesture the desk already holds open needs no gesture of its own.
        const bool wrap = g && std::find (openGestures.begin(), openGestures.end(), p) == openGestures.end();

        if (wrap)
            p->beginChangeGesture();

        // Values are normalised, so 1.7 is taken as 1.0. A resulting change raises the flag in
        // parameterChanged, and the desk gets the value back on the next tick.
        p->setValueNotifyingHost ((float) juce::jlimit (0.0, 1.0, value));

        if (wrap)
            p->endChangeGesture();
    }
}

void ConsoleLink::applyGesture (const juce::ValueTree& message)
{
    auto* p = mirroredParameter (message.getProperty ("id").toString());

    if (p == nullptr)
        return;

    // The host needs begins and ends in pairs, so a second begin, or an end with nothing open,
    // does nothing.
    auto open = std::find (openGestures.begin(), openGestures.end(), p);

    if ((bool) message.getProperty ("begin"))
    {
        if (open != openGestures.end())
            return;

        openGestures.push_back (p);
        p->beginChangeGesture();
    }
    else
    {
        if (open == openGestures.end())
            return;

        openGestures.erase (open);
        p->endChangeGesture();
    }
}

juce::RangedAudioParameter* ConsoleLink::mirroredParameter (const juce::String& id) const
{
    // Only what we mirror can be changed from the desk; meter parameters never.
    return paramIds.contains (id) ? state.getParameter (id) : nullptr;
}

void ConsoleLink::endOpenGestures()
{
    // The list is emptied before the calls go out, so no gesture is ended twice if one of them
    // leads back here.
    auto stillOpen = std::move (openGestures);
    openGestures.clear();

    for (auto* p : stillOpen)
        p->endChangeGesture();
}
