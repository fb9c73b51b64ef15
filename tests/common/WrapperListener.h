#pragma once
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <memory>
#include "link/ConsoleLink.h"
#include "dsp/MeterParams.h"

/** What a plug-in wrapper hears from its processor: JUCE's wrappers listen to the processor and
    tell the host a parameter's value when it arrives here. */
struct WrapperListener : juce::AudioProcessorListener
{
    explicit WrapperListener (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~WrapperListener() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { heard[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** True when every parameter but the meters was heard, each with the value it holds now. */
    bool heardEveryValue() const
    {
        for (auto* p : processor.getParameters())
        {
            const bool meter = trc::MeterParams::isMeter (*p);
            const auto it = heard.find (p->getParameterIndex());

            if (! meter && (it == heard.end() || it->second != p->getValue()))
                return false;
        }
        return true;
    }

    juce::AudioProcessor& processor;
    std::map<int, float> heard;
};

/** A processor built as the given wrapper builds it (the wrapper type is taken at construction). */
template <typename Processor, typename... Args>
std::unique_ptr<Processor> makeWrapped (juce::AudioProcessor::WrapperType type, Args&&... args)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto p = std::make_unique<Processor> (std::forward<Args> (args)...);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

/** Builds a Processor (constructed on a rail object of the given name) inside JUCE's LV2 and
    VST3 wrappers in turn: inside LV2 the wrapper hears every value once the processor is
    prepared and again after it restored its own state (no value changing); inside VST3, whose
    host reads the values itself, it hears nothing of that restore. */
template <typename Processor>
void expectEveryValueReachesTheLv2Wrapper (const char* railObjectName)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        auto p = makeWrapped<Processor> (type, railObjectName);
        p->consoleLink.reset(); // no desk in this test
        const bool lv2 = type == juce::AudioProcessor::wrapperType_LV2;

        WrapperListener wrapper (*p);
        p->prepareToPlay (48000.0, 256);
        EXPECT_EQ (wrapper.heardEveryValue(), lv2) << lv2;

        wrapper.heard.clear();
        juce::MemoryBlock saved;
        p->getStateInformation (saved);
        p->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (wrapper.heardEveryValue(), lv2) << lv2;
        EXPECT_EQ (wrapper.heard.empty(), ! lv2);
    }
}
