#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace kqs
{

/** The preferences shared by all three programs through one small XML file
    (~/.config/KQ-Console 52/settings.xml). Each process holds one record, polls
    the file at most every 500 ms and recomputes the palette when the theme or
    the colour mode changed. Message thread only. */
struct Prefs
{
    int theme = 0;        /**< 0 follow the system, 1 light, 2 dark */
    int layout = 0;       /**< 0 automatic, 1 always full, 2 meters only */
    int analyzer = 0;     /**< analyser mode of the strip editor, 0..2 */
    bool mono = false;    /**< one accent colour */
    int generation = 0;   /**< bumped on every palette change; consumers refresh when it moved */
    juce::int64 fileTime = 0;     /**< modification time of the file (ms since 1970) as last read or written */
    juce::uint32 lastCheck = 0;   /**< millisecond counter at the last file check */
    bool polled = false;          /**< a file check has happened */
    bool applied = false;         /**< the palette has been computed at least once */

    /** The record of this process. */
    static Prefs& get();

    /** Polls the file (at most every 500 ms) and recomputes the palette when needed. */
    static void sync();

    /** Writes the record to the file. */
    static void save();

    /** The preferences file. */
    static juce::File file();
};

/** Shows the preferences menu ("Tema", "Colori", "Layout") under target; after a
    choice it saves, re-syncs, bumps the generation and calls onChange. */
void showPrefsMenu (juce::Component* target, std::function<void()> onChange);

} // namespace kqs
