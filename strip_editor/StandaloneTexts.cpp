/*
 * Installs a table of Italian texts as JUCE's current translations, then keeps relabelling the
 * program's open windows from it. The same table serves JUCE's own lookups and a timer object,
 * which walks the component tree of each desktop window and swaps the text of buttons and labels
 * that have an entry. The mappings must be in place before the timer object is made, because its
 * constructor already does a first pass.
 */
#include "strip_editor/StandaloneTexts.h"
#include <juce_audio_processors/juce_audio_processors.h>

namespace kqs
{
namespace
{
    // English as JUCE 7.0.5's standalone wrapper and its audio device selector write it.
    const char* const italian = R"texts(language: Italiano
"Options" = "Opzioni"
"Audio input is muted to avoid feedback loop" = "Ingresso audio muto per evitare il feedback"
"Settings..." = "Imposta..."
"Feedback Loop:" = "Loop di feedback:"
"Mute audio input" = "Ingresso audio muto"
"Audio/MIDI Settings" = "Impostazioni audio/MIDI"
"Audio/MIDI Settings..." = "Impostazioni audio/MIDI..."
"Save current state..." = "Salva lo stato attuale..."
"Load a saved state..." = "Carica uno stato salvato..."
"Reset to default state" = "Torna allo stato iniziale"
"Save current state" = "Salva lo stato attuale"
"Load a saved state" = "Carica uno stato salvato"
"Error whilst saving" = "Errore nel salvataggio"
"Couldn't write to the specified file!" = "Impossibile scrivere il file indicato."
"Error whilst loading" = "Errore nel caricamento"
"Couldn't read from the specified file!" = "Impossibile leggere il file indicato."
"none" = "nessuno"
"Show advanced settings..." = "Mostra impostazioni avanzate..."
"Hide advanced settings..." = "Nascondi impostazioni avanzate..."
"Error when trying to open audio device!" = "Errore nell'aprire il dispositivo audio."
"(no audio output channels found)" = "(nessun canale di uscita audio)"
"Active output channels:" = "Canali di uscita attivi:"
"(no audio input channels found)" = "(nessun canale di ingresso audio)"
"Active input channels:" = "Canali di ingresso attivi:"
"Control Panel" = "Pannello di controllo"
"Opens the device's own control panel" = "Apre il pannello di controllo del dispositivo"
"Reset Device" = "Reimposta dispositivo"
"Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel" = "Reimposta l'interfaccia audio: a volte serve dopo aver cambiato le proprietà del dispositivo nel suo pannello di controllo"
"Output:" = "Uscita:"
"Device:" = "Dispositivo:"
"Test" = "Prova"
"Plays a test tone" = "Suona un tono di prova"
"Input:" = "Ingresso:"
"Sample rate:" = "Frequenza di campionamento:"
"Audio buffer size:" = "Dimensione del buffer:"
"Audio device type:" = "Tipo di dispositivo:"
"No MIDI inputs available" = "nessun ingresso MIDI disponibile"
"Active MIDI inputs:" = "Ingressi MIDI attivi:"
"Bluetooth MIDI" = "MIDI Bluetooth"
"Scan for bluetooth MIDI devices" = "Cerca dispositivi MIDI Bluetooth"
"MIDI Output:" = "Uscita MIDI:"
)texts";

    /** Retranslates the windows while the program runs; deleted with JUCE's shutdown. */
    class WindowTranslator : private juce::Timer,
                             public juce::DeletedAtShutdown
    {
    public:
        WindowTranslator()
        {
            // Does one pass at once, so windows already open need not wait 100 ms for the first
            // tick.
            timerCallback();
            startTimer (100);
        }

    private:
        void timerCallback() override
        {
            auto& desktop = juce::Desktop::getInstance();

            // Counting down with a null check tolerates a window list that shrinks during the
            // walk: getComponent gives null for an index out of range.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* window = desktop.getComponent (i))
                    translateTexts (*window);
        }
    };

    // Handles one component without its children. The setter runs only when the lookup gives a
    // different text: "Test" becomes "Prova" in one pass, and since "Prova" is not a key of the
    // table, the next pass gets it back unchanged and leaves the button alone.
    void translate (juce::Component& c)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c))
        {
            if (const auto text = button->getButtonText(), italianText = juce::translate (text); italianText != text)
                button->setButtonText (italianText);
        }
        else if (auto* label = dynamic_cast<juce::Label*> (&c))
        {
            // Without a notification, the label's listeners don't take the translation for an edit
            // by the user.
            if (const auto text = label->getText(), italianText = juce::translate (text); italianText != text)
                label->setText (italianText, juce::dontSendNotification);
        }
    }
}

// Recursive, parent before children; returning at an editor skips its whole subtree.
void translateTexts (juce::Component& root)
{
    // The editor's own texts are Italian already, and it holds most of the components.
    if (dynamic_cast<juce::AudioProcessorEditor*> (&root) != nullptr)
        return;

    translate (root);

    for (auto* child : root.getChildren())
        translateTexts (*child);
}

void translateStandaloneWindows()
{
    static bool installed = false;

    // exchange returns the old value: false on the first call, which goes on, and true on later
    // calls, which return before a second timer object is made.
    if (std::exchange (installed, true))
        return;

    // setCurrentMappings takes ownership of the object. The table is read as UTF-8 because it
    // holds accented letters, as in "proprietà"; false keeps the key lookup case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (juce::String::fromUTF8 (italian), false));
    // The DeletedAtShutdown base registers the object as it is built, so no pointer is kept here.
    new WindowTranslator();
}
}
