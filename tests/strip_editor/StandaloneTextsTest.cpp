// The standalone program's window as JUCE's standalone wrapper builds it, with its audio
// settings dialog open: every text of the wrapper's own reads Italian.
#include "PanelFixture.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include "strip_editor/EditorFactory.h"
#include "strip_editor/StandaloneTexts.h"

/** This suite's plug-in entry, as the Channel's own does it for the standalone program. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    TRProcessor::setEditorFactory (stripEditorFactory());
    auto* strip = new TRProcessor (paneltest::railName);

    if (strip->wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        kqs::translateStandaloneWindows();

    return strip;
}

namespace
{
    /** The texts of the buttons and labels in a window and the titles of its windows, the
        plug-in's editor left out. */
    void collectTexts (juce::Component& c, juce::StringArray& texts)
    {
        if (dynamic_cast<juce::AudioProcessorEditor*> (&c) != nullptr)
            return;

        if (auto* button = dynamic_cast<juce::Button*> (&c))
            texts.add (button->getButtonText());
        else if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.add (label->getText());
        else if (c.isOnDesktop())
            texts.add (c.getName());

        for (auto* child : c.getChildren())
            collectTexts (*child, texts);
    }

    class StandaloneWindow : public paneltest::PanelTest {};
}

TEST_F (StandaloneWindow, SpeaksItalianInItsOwnTextsAndItsAudioSettings)
{
    {
        juce::StandaloneFilterWindow window ("KQ-Console 52 Channel", juce::Colours::black, nullptr, false);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        window.pluginHolder->showAudioSettingsDialog();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

        juce::StringArray texts;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            collectTexts (*desktop.getComponent (i), texts);

        for (const auto* shown : { "Opzioni", "Ingresso audio muto per evitare il feedback", "Imposta...",
                                   "Impostazioni audio/MIDI", "Loop di feedback:", "Ingresso audio muto" })
            EXPECT_TRUE (texts.contains (shown)) << shown << " in: " << texts.joinIntoString (" | ");

        // What the wrapper and the device selector write in English, none of it left.
        for (const auto* english : { "Options", "Audio input is muted to avoid feedback loop", "Settings...",
                                     "Audio/MIDI Settings", "Feedback Loop:", "Mute audio input", "Output:",
                                     "Device:", "Input:", "Sample rate:", "Audio buffer size:", "Audio device type:",
                                     "Test", "Active output channels:", "Active input channels:",
                                     "Show advanced settings...", "Hide advanced settings...",
                                     "Control Panel", "Reset Device", "MIDI Output:", "Active MIDI inputs:" })
            EXPECT_FALSE (texts.contains (english)) << english;

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}
