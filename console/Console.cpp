/*
 * Keeps the desk's list of strips and its one master, and passes what is done at the desk on to
 * the instances. The connections array owns every connection, while strips and master only point
 * into it: a "hello" enters a connection there through registerStrip or registerMaster, and
 * unregister takes it out. These calls touch no view themselves but set needsRebuild. The
 * connections array is shared with the accept thread and is used under connLock.
 */
#include "console/Console.h"
#include "console/ConsoleServer.h"
#include "console/RemoteStrip.h"
#include "console/DetailView.h"
#include "console/DeskLook.h"
#include "dsp/MeterParams.h"

namespace
{
    // Fills both lists in step, so that one index names the same parameter in each; meters are
    // left out. The pointers stay owned by the processor, which has to outlive them.
    void collectReference (juce::AudioProcessor& p, juce::StringArray& ids,
                           std::vector<juce::RangedAudioParameter*>& params)
    {
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                if (! trc::MeterParams::isMeter (*ranged))
                {
                    ids.add (ranged->paramID);
                    params.push_back (ranged);
                }
    }

    juce::String accentText (juce::Colour c)
    {
        // Alpha comes first, so opaque 0x336699 gives "ff336699".
        return juce::String::toHexString ((int) c.getARGB());
    }
}

juce::CriticalSection& Console::connLock()
{
    // One lock for all desks in the process, created at the first call. The same thread may take
    // it again while holding it.
    static juce::CriticalSection lock;
    return lock;
}

Console::Console (int listenPort)
    : port (listenPort)
{
    // Both lists must be full before any connection exists, because its constructor asks
    // defaultValues for one value per id.
    collectReference (stripRef, stripIds, stripParams);
    collectReference (masterRef, masterIds, masterParams);

    server = std::make_unique<Server> (*this);
    // The false keeps ownership here: stripHolder is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent (&stripHolder, false);
    viewport.setScrollBarsShown (false, true);
    addAndMakeVisible (viewport);

    soloOffButton.setComponentID ("soloOff");
    soloOffButton.getProperties().set ("accent", accentText (kqs::cComp));
    soloOffButton.onClick = [this]
    {
        // All flags are cleared before the one soloChanged, which then sends every strip v =
        // false.
        for (auto* s : strips)
            s->soloed = false;
        soloChanged();
    };

    optionsButton.setComponentID ("options");
    optionsButton.getProperties().set ("accent", accentText (kqs::cBrand));
    optionsButton.onClick = [this]
    {
        kqs::showPrefsMenu (&optionsButton, [safe = juce::Component::SafePointer<Console> (this)]
        {
            // The menu's callback can come after the desk is gone; the SafePointer is null then.
            if (safe != nullptr)
                safe->prefsGeneration = -1;
        });
    };

    regenButton.setComponentID ("regen");
    regenButton.getProperties().set ("accent", accentText (kqs::cChar));
    regenButton.setTooltip ("Nuovo seme delle tolleranze per tutti i canali");
    regenButton.onClick = [this]
    {
        for (auto* s : strips)
            s->send (juce::ValueTree ("regen"));
    };

    qualityButton.setComponentID ("quality");
    qualityButton.getProperties().set ("accent", accentText (kqs::cBrand));
    qualityButton.setTooltip ("Passa tutti i canali e il Mix Bus a 2x o 4x");
    qualityButton.onClick = [this]
    {
        quality4x = ! quality4x;
        // Normalised value of the parameter: 1 for 4x, 0 for 2x. The state is the desk's own flag
        // and is not read back from the instances.
        const double v = quality4x ? 1.0 : 0.0;
        for (auto* s : strips)
            s->sendSet ("quality", v, true);
        if (master != nullptr)
            master->sendSet ("quality", v, true);
        qualityButton.setButtonText (quality4x ? "Oversampling 4x" : "Oversampling 2x");
        qualityButton.setToggleState (quality4x, juce::dontSendNotification);
    };

    for (auto* b : { &soloOffButton, &optionsButton, &regenButton, &qualityButton })
        addAndMakeVisible (*b);

    look.refresh();
    setLookAndFeel (&look);

    kqs::Prefs::sync();
    // Read after sync, so the number kept already covers whatever sync changed.
    prefsGeneration = kqs::Prefs::get().generation;
    look.refresh();
    setOpaque (kqs::bg.isOpaque());
}

Console::~Console()
{
    // The tick and the accept thread have to be at rest before the views and connections they use
    // are deleted.
    stopTimer();
    server->stop();

    // Views first (a fader drag in progress still reaches its instance), then
    // the connections, under the lock so that no accept lands meanwhile.
    detail.reset();
    for (int i = views.size(); --i >= 0;)
        views.remove (i);
    masterView.reset();

    {
        const juce::ScopedLock sl (connLock());
        // A connection's destructor gives no callback, so unregister does not run and strips and
        // master keep stale pointers. That is why the views that use them went first.
        for (int i = connections.size(); --i >= 0;)
            connections.remove (i);
    }

    // The look is a member and dies before the Component base, so it must be detached while it
    // still exists.
    setLookAndFeel (nullptr);
}

bool Console::startListening()
{
    listening = server->beginWaitingForSocket (port);
    // Repainted after a failure too, since the status line also reports a busy port.
    repaint();
    return listening;
}

int Console::getNumConnections() const
{
    const juce::ScopedLock sl (connLock());
    return connections.size();
}

std::vector<float> Console::defaultValues (bool forMaster) const
{
    const auto& params = paramsOf (forMaster);
    std::vector<float> v;
    v.reserve (params.size());
    for (auto* p : params)
        v.push_back (p->getDefaultValue());
    return v;
}

//==============================================================================
void Console::soloChanged()
{
    // With A soloed out of A, B and C, B and C are sent v = true and A false; with no solo all get
    // false. Every strip is told, changed or not, so a newcomer learns the state as well.
    bool anySolo = false;
    for (auto* s : strips)
        anySolo = anySolo || s->soloed;

    for (auto* s : strips)
    {
        juce::ValueTree m ("solocut");
        m.setProperty ("v", anySolo && ! s->soloed, nullptr);
        s->send (m);
    }
}

void Console::sendCount()
{
    if (master == nullptr)
        return;

    juce::ValueTree m ("count");
    m.setProperty ("n", strips.size(), nullptr);
    master->send (m);
}

void Console::sortByOrder()
{
    // Stable, so strips with equal seq keep their present order: arrivals a(5), b(3), c(5) end as
    // b, a, c.
    std::stable_sort (strips.begin(), strips.end(),
                      [] (const ClientConnection* a, const ClientConnection* b) { return a->seq < b->seq; });
}

void Console::registerStrip (ClientConnection& c)
{
    for (auto* other : strips)
    {
        // The strip already listed keeps its id and the newcomer gets a fresh one, which "newid"
        // reports to it. A strip that repeats its "hello" must not clash with itself, hence the
        // pointer test.
        if (other != &c && other->id == c.id)
        {
            c.id = juce::Uuid().toString();
            juce::ValueTree m ("newid");
            m.setProperty ("id", c.id, nullptr);
            c.send (m);
            break;
        }
    }

    // A repeated "hello" ends here, so a strip is never listed twice.
    if (! c.registered)
    {
        c.registered = true;
        strips.add (&c);
        sortByOrder();
        needsRebuild = true;
        soloChanged();
    }
}

void Console::registerMaster (ClientConnection& c)
{
    // Values are found by their index in masterIds, so a vector of another length is replaced by
    // the defaults.
    if (c.values.size() != (size_t) masterIds.size())
        c.values = defaultValues (true);

    // The first master holds the place until it is unregistered.
    if (master == nullptr)
    {
        master = &c;
        needsRebuild = true;
    }

    // Every master "hello" is answered with the count, also that of a second
    // master the desk does not show.
    c.registered = true;
    // Built here because sendCount reaches only the master that is shown.
    juce::ValueTree m ("count");
    m.setProperty ("n", strips.size(), nullptr);
    c.send (m);
}

void Console::unregister (ClientConnection& c)
{
    if (master == &c)
        master = nullptr;

    // Removed before soloChanged: when the only soloed strip leaves, the others are then sent v =
    // false and are not left cut. The object itself stays in connections.
    strips.removeAllInstancesOf (&c);
    c.registered = false;
    needsRebuild = true;
    soloChanged();
}

void Console::openDetail (ClientConnection& c)
{
    if (! strips.contains (&c) && master != &c)
        return;

    // Deleted first, as otherwise the new view would be built while the old one still exists.
    detail.reset();
    detail = std::make_unique<DetailView> (*this, c, c.isMaster);
    addAndMakeVisible (*detail);
    showDeskBehindDetail();
    resized();
    repaint();
}

void Console::showDeskBehindDetail()
{
    // The strips go on following their instances under an open detail view, but they
    // are not drawn there: every meter they moved would repaint the panel above them.
    const bool covered = detail != nullptr;
    viewport.setVisible (! covered);
    if (masterView != nullptr)
        masterView->setVisible (! covered);
}

void Console::openNeighbour (ClientConnection& c, int step)
{
    const int n = strips.size();
    const int i = strips.indexOf (&c);
    if (i < 0)
        return;

    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // from place 0 of 5, step -1 gives -1, then 4. n is at least 1 here, since the strip was
    // found.
    auto* neighbour = strips.getUnchecked (((i + step) % n + n) % n);

    // Posted: the request comes from a button of the view that the call deletes.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Console> (this), neighbour]
    {
        // The neighbour may be deleted before this runs, so its pointer is only compared with the
        // list until it is found there.
        if (safe != nullptr && safe->strips.contains (neighbour))
            safe->openDetail (*neighbour);
    });
}

void Console::closeDetail()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Console> (this)]
    {
        if (safe != nullptr)
        {
            safe->detail.reset();
            // Must follow the reset, because it shows the desk only when detail is null.
            safe->showDeskBehindDetail();
            safe->repaint();
        }
    });
}

void Console::closeConnectionsWithoutHello()
{
    // Overdue connections are gathered under the lock and closed after it is released, so the
    // accept thread waits only for the test and not for the disconnects.
    juce::Array<ClientConnection*> overdue;
    {
        const juce::ScopedLock sl (connLock());
        for (auto* c : connections)
            if (c->isHelloOverdue())
                overdue.add (c);
    }

    for (auto* c : overdue)
        c->disconnect();
}
