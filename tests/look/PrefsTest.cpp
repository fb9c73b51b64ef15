/*
 * Follows the look preferences between the XML settings file, the one record in memory and the
 * palette globals. Most tests write the file under a temporary HOME, run a sync and read the
 * record and the palette. Both are process-wide, so the fixture resets them around each of its
 * tests. A sync looks at the file only when its last check is old enough, and takes a new
 * modification time as a change, so the helpers age the check and stamp each write. One test runs
 * this same binary as a second process.
 */
#include <gtest/gtest.h>
#include "look/Palette.h"
#include "look/Prefs.h"
#include "look/TRLook.h"
#include "common/OpenMenu.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <cstdlib>

namespace
{
    constexpr const char* childFlag = "KQ_LOOK_PREFS_CHILD";

    // Copies the text, since a later setenv() may invalidate what getenv() returned. An unset
    // variable becomes an empty string.
    juce::String envOrEmpty (const char* name)
    {
        auto* v = std::getenv (name);
        return v != nullptr ? juce::String (v) : juce::String();
    }
}

/** Every test runs with a fresh record and palette and a temporary HOME, so the
    preferences file is a real file of its own. */
class PrefsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        oldHome = envOrEmpty ("HOME");
        oldXdg = envOrEmpty ("XDG_CONFIG_HOME");
        home = juce::File::createTempFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // By the XDG convention this variable overrides HOME/.config, so left set it could lead
        // away from the temporary folder.
        unsetenv ("XDG_CONFIG_HOME");
        reset();
    }

    void TearDown() override
    {
        home.deleteRecursively();
        setenv ("HOME", oldHome.toRawUTF8(), 1);

        if (oldXdg.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", oldXdg.toRawUTF8(), 1);

        reset();
    }

    // The palette flags and colours live outside the record, so a new record alone would leave the
    // previous test's theme in place.
    static void reset()
    {
        kqs::Prefs::get() = kqs::Prefs();
        kqs::mono = false;
        kqs::darkTheme = true;
        kqs::applyTheme (true);
    }

    // Writes the file and gives it a modification time of its own, so that
    // every write is seen as a change whatever the clock's resolution.
    void write (const juce::String& content)
    {
        auto f = kqs::Prefs::file();
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (content));
        // Ten seconds further on each write, in milliseconds: the first stamp becomes
        // 1,700,000,010 s and 0 ns. It is applied after the write, which gives the file a time of
        // its own.
        stamp += 10'000;
        const timespec times[2] { { stamp / 1000, 0 }, { stamp / 1000, (stamp % 1000) * 1'000'000 } };
        ASSERT_EQ (utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
    }

    void writeAttributes (const juce::String& attributes, const juce::String& root = "KQC52")
    {
        write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " " + attributes + "/>\n");
    }

    // Makes the next sync look at the file (its last check lies 500 ms back).
    static void dueForCheck()
    {
        kqs::Prefs::get().lastCheck = juce::Time::getMillisecondCounter() - 500;
    }

    static void syncNow()
    {
        dueForCheck();
        kqs::Prefs::sync();
    }

    juce::File home;
    juce::String oldHome, oldXdg;
    // Starts over with every test, as GoogleTest builds a new fixture for each. The same file
    // times therefore come back, and reset() has to replace the record with its fileTime for the
    // first write to count as a change.
    long stamp = 1'700'000'000'000;
};

TEST_F (PrefsFile, LivesInTheUserConfigFolder)
{
    EXPECT_EQ (kqs::Prefs::file(), home.getChildFile (".config/KQ-Console 52/settings.xml"));
}

TEST_F (PrefsFile, LooksAtTheFileAtMostEvery500ms)
{
    auto& p = kqs::Prefs::get();
    writeAttributes ("theme=\"2\" mono=\"0\" layout=\"0\" analyzer=\"0\"");
    kqs::Prefs::sync();
    EXPECT_EQ (p.theme, 2);

    writeAttributes ("theme=\"1\" mono=\"0\" layout=\"0\" analyzer=\"0\"");
    juce::Thread::sleep (100);
    kqs::Prefs::sync();
    EXPECT_EQ (p.theme, 2) << "a second look within 500 ms";

    p.lastCheck = juce::Time::getMillisecondCounter() - 499;
    kqs::Prefs::sync();
    EXPECT_EQ (p.theme, 2);

    dueForCheck();
    kqs::Prefs::sync();
    EXPECT_EQ (p.theme, 1);
}

TEST_F (PrefsFile, ReadsAttributesByTheirRules)
{
    struct Case { const char* root; const char* attributes; int theme; bool mono; int layout; int analyzer; };
    // The root's name does not matter. Numbers take their leading digits, so "2x" is 2 and "dark"
    // is 0. A layout too large ends at 2 and a negative analyzer at 0, while theme 7 is kept as it
    // stands. A missing attribute does not keep its old value: row three has no analyzer and reads
    // 0, though row two left 2.
    const Case cases[] {
        { "KQC52", "theme=\"1\" mono=\"1\" layout=\"2\" analyzer=\"1\"", 1, true, 2, 1 },
        { "Anything", "theme=\"2\" mono=\"yes\" layout=\"1\" analyzer=\"2\"", 2, true, 1, 2 },
        { "KQC52", "theme=\"2x\" mono=\"  T\" layout=\" 1\"", 2, true, 1, 0 },
        { "KQC52", "theme=\"dark\" mono=\"0\" layout=\"\" analyzer=\"-\"", 0, false, 0, 0 },
        { "KQC52", "mono=\"\" other=\"5\"", 0, false, 0, 0 },
        { "KQC52", "theme=\"7\" mono=\"no\" layout=\"99999999999\" analyzer=\"-3\"", 7, false, 2, 0 },
    };

    for (const auto& c : cases)
    {
        writeAttributes (c.attributes, c.root);
        syncNow();
        const auto& p = kqs::Prefs::get();
        EXPECT_EQ (p.theme, c.theme) << c.attributes;
        EXPECT_EQ (p.mono, c.mono) << c.attributes;
        EXPECT_EQ (p.layout, c.layout) << c.attributes;
        EXPECT_EQ (p.analyzer, c.analyzer) << c.attributes;
    }
}

TEST_F (PrefsFile, ThemesOutsideTheMenuReadAsLight)
{
    struct Case { const char* theme; bool dark; };
    for (const auto& c : { Case { "2", true }, Case { "3", false }, Case { "7", false }, Case { "2", true },
                           Case { "-1", false }, Case { "-2", false }, Case { "99999999999", false } })
    {
        writeAttributes (juce::String ("theme=\"") + c.theme + "\" mono=\"0\" layout=\"0\" analyzer=\"0\"");
        syncNow();
        EXPECT_EQ (kqs::darkTheme, c.dark) << c.theme;
        EXPECT_EQ (kqs::bg, c.dark ? juce::Colour (0xff0f1115) : juce::Colour (0xfff4f5f7)) << c.theme;
    }
}

TEST_F (PrefsFile, UnreadableFilesKeepTheValues)
{
    auto& p = kqs::Prefs::get();
    // These values differ from those in the broken files below, so attributes taken from a file
    // that fails to parse, or is refused, would show.
    writeAttributes ("theme=\"2\" mono=\"1\" layout=\"1\" analyzer=\"1\"");
    syncNow();
    ASSERT_EQ (p.theme, 2);

    auto expectKept = [&p] (const char* what)
    {
        EXPECT_EQ (p.theme, 2) << what;
        EXPECT_TRUE (p.mono) << what;
        EXPECT_EQ (p.layout, 1) << what;
    };

    write ("<KQC52 theme=\"1\" mono=\"0\"><x>");
    syncNow();
    expectKept ("unterminated");

    write ("theme=1");
    syncNow();
    expectKept ("not XML");

    write ({});
    syncNow();
    expectKept ("empty");

    // Valid content beyond 64 KiB is not ours to parse.
    write ("<KQC52 theme=\"1\" mono=\"0\" layout=\"0\" analyzer=\"0\">"
           + juce::String::repeatedString ("<x/>", 20'000) + "</KQC52>");
    syncNow();
    expectKept ("huge");

    auto f = kqs::Prefs::file();
    // A missing file sets fileTime to 0 and leaves the values alone. Deleting it also frees the
    // path for mkfifo(), which fails if the name exists.
    ASSERT_TRUE (f.deleteFile());
    syncNow();
    EXPECT_EQ (p.fileTime, 0);
    expectKept ("deleted");

    // A FIFO at the path would block a reader forever.
    ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
    syncNow();
    EXPECT_NE (p.fileTime, 0);
    expectKept ("fifo");
}

TEST_F (PrefsFile, GenerationMovesOnlyWithThePalette)
{
    auto& p = kqs::Prefs::get();
    writeAttributes ("theme=\"1\" mono=\"0\" layout=\"0\" analyzer=\"0\"");
    kqs::Prefs::sync();
    EXPECT_EQ (p.generation, 1);
    EXPECT_FALSE (kqs::darkTheme);
    EXPECT_EQ (kqs::bg, juce::Colour (0xfff4f5f7));
    EXPECT_EQ (kqs::cOut, juce::Colour (0xff3a3f4a));

    syncNow();
    EXPECT_EQ (p.generation, 1) << "nothing changed";

    writeAttributes ("theme=\"1\" mono=\"0\" layout=\"2\" analyzer=\"1\"");
    syncNow();
    EXPECT_EQ (p.layout, 2);
    EXPECT_EQ (p.generation, 1) << "layout and analyser alone";

    writeAttributes ("theme=\"1\" mono=\"1\" layout=\"2\" analyzer=\"1\"");
    syncNow();
    EXPECT_TRUE (kqs::mono);
    EXPECT_EQ (p.generation, 2);

    writeAttributes ("theme=\"2\" mono=\"1\" layout=\"2\" analyzer=\"1\"");
    syncNow();
    EXPECT_TRUE (kqs::darkTheme);
    EXPECT_EQ (kqs::bg, juce::Colour (0xff0f1115));
    EXPECT_EQ (p.generation, 3);

    // Theme 0 follows the desktop. The generation is not checked here, as it depends on whether
    // the machine's setting differs from the dark theme just applied.
    writeAttributes ("theme=\"0\" mono=\"1\" layout=\"2\" analyzer=\"1\"");
    syncNow();
    EXPECT_EQ (kqs::darkTheme, juce::Desktop::getInstance().isDarkModeActive());
}

TEST_F (PrefsFile, FirstSyncWithoutFileAppliesDefaults)
{
    kqs::Prefs::sync();
    const auto& p = kqs::Prefs::get();
    EXPECT_EQ (p.generation, 1);
    EXPECT_EQ (p.fileTime, 0);
    EXPECT_FALSE (kqs::Prefs::file().exists());
}

TEST_F (PrefsFile, SaveWritesTheRecordAndIsNotReadBack)
{
    auto& p = kqs::Prefs::get();
    p.theme = 2;
    p.mono = true;
    p.layout = 1;
    p.analyzer = 2;
    // Nothing has made .config in the new home yet, so save() must create the folders as well.
    kqs::Prefs::save();

    const auto f = kqs::Prefs::file();
    auto xml = juce::parseXML (f);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KQC52");
    ASSERT_EQ (xml->getNumAttributes(), 4);
    const char* names[] { "theme", "mono", "layout", "analyzer" };
    const char* values[] { "2", "1", "1", "2" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), names[i]);
        EXPECT_EQ (xml->getAttributeValue (i), values[i]);
    }

    // The writer's own file is not a change: a value altered only in memory stays.
    p.theme = 1;
    // The check is due, so it is not the 500 ms wait that keeps the file's theme 2 out.
    syncNow();
    EXPECT_EQ (p.theme, 1);
}

// The second process: turned on only when the first one runs it.
TEST (PrefsChild, SavesMonoAndDark)
{
    if (std::getenv (childFlag) == nullptr)
        GTEST_SKIP() << "runs only as the child of PrefsFile.ChangeInAnotherProcessArrives";

    // A plain TEST, since the fixture would swap HOME for a folder of its own and the parent would
    // see no change.
    auto& p = kqs::Prefs::get();
    p.theme = 2;
    p.mono = true;
    p.layout = 2;
    kqs::Prefs::save();
}

TEST_F (PrefsFile, ChangeInAnotherProcessArrives)
{
    writeAttributes ("theme=\"1\" mono=\"0\" layout=\"0\" analyzer=\"0\"");
    kqs::Prefs::sync();
    ASSERT_FALSE (kqs::mono);
    const int generation = kqs::Prefs::get().generation;

    // The child inherits the temporary HOME, so both use one real file.
    setenv (childFlag, "1", 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
                                                         "--gtest_filter=PrefsChild.SavesMonoAndDark" },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    // Comes before the ASSERT, so a failed start cannot leave the flag set for later tests. A
    // started child has its own copy of the environment by now.
    unsetenv (childFlag);
    ASSERT_TRUE (started);
    // Reading to the end comes before waiting: a child with a full output pipe would block and
    // never finish.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30'000));
    ASSERT_EQ (child.getExitCode(), 0u) << output;
    // A skipped test or a filter that matches nothing exits with 0 too, so the OK line is needed
    // to prove that the child saved.
    ASSERT_TRUE (output.contains ("[       OK ] PrefsChild.SavesMonoAndDark")) << output;

    // Our own periodic syncs pick it up within a few checks, without touching the file.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;

    while (! kqs::mono && juce::Time::getMillisecondCounter() < deadline)
    {
        kqs::Prefs::sync();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    EXPECT_TRUE (kqs::mono);
    EXPECT_TRUE (kqs::darkTheme);
    EXPECT_EQ (kqs::Prefs::get().layout, 2);
    // Theme and mono changed together, in one read, so the generation moves by one, not two.
    EXPECT_EQ (kqs::Prefs::get().generation, generation + 1);
}

TEST_F (PrefsFile, MenuWearsTheLookOfTheButtonThatOpensIt)
{
    // The button stands in a panel with its own look, as the options buttons of the
    // strip, the mix bus and the desk do.
    for (const bool dark : { true, false })
    {
        // Set before the look and the panel are built. The last pass leaves the light theme on,
        // which TearDown() undoes.
        kqs::applyTheme (dark);
        TRLook look;
        juce::Component panel;
        panel.setLookAndFeel (&look);
        juce::TextButton options ("Opzioni");
        panel.addAndMakeVisible (options);
        panel.setBounds (300, 200, 400, 300);
        options.setBounds (10, 10, 80, 24);
        panel.addToDesktop (0);
        panel.setVisible (true);

        kqs::showPrefsMenu (&options, {});
        auto* menu = menus::showing();
        ASSERT_NE (menu, nullptr) << dark;
        EXPECT_EQ (&menu->getLookAndFeel(), &look) << dark;
        EXPECT_GT (menus::shareOf (*menu, kqs::card), 0.5f) << dark;

        // The menu borrows the panel's look, so it goes first; the panel then lets go of the look
        // before that is destroyed at the end of the pass.
        menus::closeAll();
        panel.removeFromDesktop();
        panel.setLookAndFeel (nullptr);
    }
}
