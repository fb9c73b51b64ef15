#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "console/ClientConnection.h"
#include "link/LinkPoller.h"
#include "console/DeskProcessors.h"
#include "console/DeskLook.h"
#include <memory>
#include <vector>

class RemoteStrip;
class DetailView;

/**
    The desk: listens for the instances' console links, keeps one
    ClientConnection per accepted socket, the registered master and the strips
    ordered by their "seq", and shows one RemoteStrip per registered instance.

    Structural changes only set a flag; the 33 ms tick rebuilds the views once.
*/
class Console : public juce::Component,
                public juce::Timer
{
public:
    /** The desk's fixed loopback port. */
    static constexpr int defaultPort = 50873;

    /** The tick's period in milliseconds. */
    static constexpr int tickMs = 33;

    /** At most this many connections at once; further ones are closed at accept. */
    static constexpr int maxConnections = 512;

    /** Of those, at most this many silent ones (ClientConnection::isSilent, nothing received
        yet): at accept a new connection takes the place of the one silent longest, so silent
        ones never keep a real instance out. */
    static constexpr int maxSilentConnections = 64;

    /** The tick closes a connection that has not said "hello" within this time after its
        accept (ClientConnection::isHelloOverdue), even one that has sent other frames. */
    static constexpr juce::uint32 helloTimeoutMs = 5000;

    /** Builds the reference processors, the buttons and the look; does not listen yet. */
    explicit Console (int port = defaultPort);

    /** Stops the tick and the server, then deletes the views and the connections. */
    ~Console() override;

    /** Starts listening on 127.0.0.1 at the desk's port; the result is kept as the listening flag. */
    bool startListening();

    /** The tick: what the instances sent, theme, batched rebuild, view refresh. Runs every
        tickMs. */
    void timerCallback() override;

    /** Sends the solo-cut state to every registered strip. */
    void soloChanged();

    /** Sends "count" to the registered master, if any. */
    void sendCount();

    /** Opens the detail view of a registered strip or of the master at once, in place
        of the open one. A connection that is neither does nothing. */
    void openDetail (ClientConnection& connection);

    /** Opens, posted, the detail view of the strip step (-1 or +1) places from the
        connection's, wrapping around. Nothing when the connection is no strip, or
        when the desk or the neighbour is gone by the time the call runs. */
    void openNeighbour (ClientConnection& connection, int step);

    /** Closes the open detail view, posted: the request comes from its own button. */
    void closeDetail();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The lock that guards the connection list against the server's accept thread. */
    static juce::CriticalSection& connLock();

    //==============================================================================
    bool isListening() const noexcept                               { return listening; }
    int getPort() const noexcept                                    { return port; }
    const juce::Array<ClientConnection*>& getStrips() const noexcept { return strips; }
    ClientConnection* getMaster() const noexcept                    { return master; }
    int getNumViews() const noexcept                                { return views.size(); }
    RemoteStrip* getView (int index) const noexcept                 { return views[index]; }
    RemoteStrip* getMasterView() const noexcept                     { return masterView.get(); }
    DetailView* getDetail() const noexcept                          { return detail.get(); }
    int getNumConnections() const;
    float getDeskScale() const noexcept                             { return deskScale; }

    /** The header's status line: the strip count and master state, or the busy port. */
    juce::String statusText() const;

    /** The reference id list of the kind, the single key of every value vector. */
    const juce::StringArray& idsOf (bool forMaster) const noexcept  { return forMaster ? masterIds : stripIds; }

    /** The reference parameters of the kind, in the same order as idsOf. */
    const std::vector<juce::RangedAudioParameter*>& paramsOf (bool forMaster) const noexcept
    {
        return forMaster ? masterParams : stripParams;
    }

    /** Default normalised values of the kind, one per reference id. */
    std::vector<float> defaultValues (bool forMaster) const;

    class Server;

private:
    friend class ClientConnection;

    void registerStrip (ClientConnection& c);
    void registerMaster (ClientConnection& c);
    void unregister (ClientConnection& c);
    void closeConnectionsWithoutHello();
    void rebuild();
    void applyLook();
    void showDeskBehindDetail();
    void sortByOrder();

    TRProcessor stripRef;
    juce::StringArray stripIds;
    std::vector<juce::RangedAudioParameter*> stripParams;
    MBProcessor masterRef;
    juce::StringArray masterIds;
    std::vector<juce::RangedAudioParameter*> masterParams;

    const int port;
    // Reads every connection. The tick takes what it read, so the instances' frames, which
    // come one by one, ride on the tick's wake-up instead of each waking the message thread;
    // a tick that is late by more than another tick has them posted instead.
    std::shared_ptr<LinkPoller> linkReader = std::make_shared<LinkPoller> (2 * tickMs);
    std::unique_ptr<Server> server;
    bool listening = false;
    juce::OwnedArray<ClientConnection> connections;
    juce::Array<ClientConnection*> strips;
    juce::OwnedArray<RemoteStrip> views;
    ClientConnection* master = nullptr;
    std::unique_ptr<RemoteStrip> masterView;
    std::unique_ptr<DetailView> detail;

    juce::Component stripHolder;
    juce::Viewport viewport;
    juce::TextButton soloOffButton { "Solo off" }, optionsButton { "Opzioni" },
                     regenButton { "Rimescola semi" }, qualityButton { "Oversampling 2x" };
    TRLook look;

    /** Shows the tooltips of the desk and of its detail view, in the desk's look. */
    juce::TooltipWindow tooltips { this };

    int prefsGeneration = -1;
    bool quality4x = false;
    juce::Rectangle<int> statusArea;
    bool needsRebuild = false;
    float deskScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Console)
};
