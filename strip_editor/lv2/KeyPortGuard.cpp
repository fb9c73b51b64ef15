// The Channel's LV2 entry points, put around JUCE's. JUCE 7's LV2 wrapper copies every audio
// input port into its buffer without looking, so a host that leaves the optional side-chain
// port unconnected (JUCE's own LV2 host passes a null pointer for a bus it keeps off) crashed
// the strip at its first run. Here such a port reads a silent buffer of ours instead, and the
// strip is told that it has no key, so it plays exactly as with the key bus off.
//
// Each instance is wrapped: the host holds our handle, JUCE's instance sits inside it. Whatever
// reaches JUCE with a handle (ports, run, state, the editor's instance access) gets JUCE's own.
// This target renames JUCE's two exported functions (see strip_editor/CMakeLists.txt), so the
// host finds these ones under the names LV2 defines.
#undef lv2_descriptor
#undef lv2ui_descriptor

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include "strip_editor/PluginEntry.h"

extern "C" const LV2_Descriptor* kq_juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* kq_juce_lv2ui_descriptor (uint32_t index);

namespace
{
    struct GuardedInstance
    {
        LV2_Handle juceInstance = nullptr;
        TRProcessor* strip = nullptr;
        uint32_t firstKeyPort = 0;
        uint32_t numKeyPorts = 0;
        uint32_t unconnectedKeyPorts = 0; // one bit per key port
        std::vector<float> silence;       // the wrapper's largest block, all zeros
    };

    const LV2_Descriptor& juceDescriptor() { return *kq_juce_lv2_descriptor (0); }
    const LV2UI_Descriptor& juceUiDescriptor() { return *kq_juce_lv2ui_descriptor (0); }
    GuardedInstance& guarded (LV2_Handle handle) { return *static_cast<GuardedInstance*> (handle); }

    void connectKeyPort (GuardedInstance& g, uint32_t keyIndex, void* data)
    {
        const auto bit = 1u << keyIndex;
        g.unconnectedKeyPorts = data != nullptr ? (g.unconnectedKeyPorts & ~bit) : (g.unconnectedKeyPorts | bit);
        g.strip->keyConnected.store (g.unconnectedKeyPorts == 0);
        juceDescriptor().connect_port (g.juceInstance, g.firstKeyPort + keyIndex,
                                       data != nullptr ? data : g.silence.data());
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        takeLastCreatedStrip();
        auto* juceInstance = juceDescriptor().instantiate (&juceDescriptor(), sampleRate, bundlePath, features);
        auto* strip = takeLastCreatedStrip();

        if (juceInstance == nullptr)
            return nullptr;

        if (strip == nullptr)
        {
            juceDescriptor().cleanup (juceInstance);
            return nullptr;
        }

        auto g = std::make_unique<GuardedInstance>();
        g->juceInstance = juceInstance;
        g->strip = strip;

        // The wrapper enables every bus and numbers the audio inputs from port 0, bus after bus;
        // it has already given the strip the host's largest block.
        if (strip->getBusCount (true) > 1)
        {
            g->firstKeyPort = (uint32_t) strip->getChannelIndexInProcessBlockBuffer (true, 1, 0);
            g->numKeyPorts = (uint32_t) juce::jlimit (0, 32, strip->getChannelCountOfBus (true, 1));
        }

        g->silence.assign ((size_t) juce::jmax (1, strip->getBlockSize()), 0.0f);

        // A host need not connect an optional port at all: until it does, the key is absent.
        for (uint32_t k = 0; k < g->numKeyPorts; ++k)
            connectKeyPort (*g, k, nullptr);

        return g.release();
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        auto& g = guarded (handle);

        if (port >= g.firstKeyPort && port - g.firstKeyPort < g.numKeyPorts)
            connectKeyPort (g, port - g.firstKeyPort, data);
        else
            juceDescriptor().connect_port (g.juceInstance, port, data);
    }

    void activate (LV2_Handle handle)
    {
        if (juceDescriptor().activate != nullptr)
            juceDescriptor().activate (guarded (handle).juceInstance);
    }

    void run (LV2_Handle handle, uint32_t numSamples)
    {
        juceDescriptor().run (guarded (handle).juceInstance, numSamples);
    }

    void deactivate (LV2_Handle handle)
    {
        if (juceDescriptor().deactivate != nullptr)
            juceDescriptor().deactivate (guarded (handle).juceInstance);
    }

    void cleanup (LV2_Handle handle)
    {
        std::unique_ptr<GuardedInstance> g (&guarded (handle));
        juceDescriptor().cleanup (g->juceInstance);
    }

    const LV2_State_Interface* juceState()
    {
        return static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    }

    LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                                uint32_t flags, const LV2_Feature* const* features)
    {
        return juceState()->save (guarded (handle).juceInstance, store, state, flags, features);
    }

    LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                   uint32_t flags, const LV2_Feature* const* features)
    {
        return juceState()->restore (guarded (handle).juceInstance, retrieve, state, flags, features);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { saveState, restoreState };

        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return juceState() != nullptr ? &state : nullptr;

        return juceDescriptor().extension_data (uri);
    }

    // The editor reaches the plug-in through instance access: it is given JUCE's instance.
    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features)
    {
        std::vector<LV2_Feature> copies;

        for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        {
            copies.push_back (**f);

            if (std::strcmp (copies.back().URI, LV2_INSTANCE_ACCESS_URI) == 0 && copies.back().data != nullptr)
                copies.back().data = guarded (copies.back().data).juceInstance;
        }

        std::vector<const LV2_Feature*> list;

        for (auto& f : copies)
            list.push_back (&f);

        list.push_back (nullptr);
        return juceUiDescriptor().instantiate (&juceUiDescriptor(), pluginUri, bundlePath, write, controller,
                                               widget, list.data());
    }
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor { juceDescriptor().URI, instantiate, connectPort, activate, run,
                                             deactivate, cleanup, extensionData };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor = []
    {
        auto d = juceUiDescriptor();
        d.instantiate = instantiateUi;
        return d;
    }();
    return &descriptor;
}
