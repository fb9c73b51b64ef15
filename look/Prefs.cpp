#include "look/Prefs.h"
#include "look/Palette.h"
#include <sys/stat.h>

namespace kqs
{
namespace
{
    // Larger files are not ours; reading them (or a FIFO) would stall the message thread.
    constexpr juce::int64 maxFileBytes = 64 * 1024;

    struct FileStatus
    {
        juce::int64 time = 0;   // ms since 1970; 0 when the file cannot be examined
        bool readable = false;  // a regular file small enough to parse
    };

    // juce::File only gives whole seconds on Linux; two saves within one second
    // must still be told apart, so the time comes from stat with its nanoseconds.
    FileStatus statusOf (const juce::File& f)
    {
        FileStatus s;
        const auto path = f.getFullPathName();

        if (path.isEmpty())
            return s;

        struct stat info {};

        if (::stat (path.toRawUTF8(), &info) != 0)
            return s;

        s.time = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
        s.readable = S_ISREG (info.st_mode) && info.st_size <= maxFileBytes;
        return s;
    }

    // The leading decimal integer of an attribute (after blanks, with an optional
    // sign); 0 when there is none. Saturates instead of overflowing.
    int leadingInt (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
        {
            negative = (*p == '-');
            ++p;
        }

        juce::int64 v = 0;

        while (juce::CharacterFunctions::isDigit (*p))
        {
            v = juce::jmin ((juce::int64) 1 << 31, v * 10 + (*p - '0'));
            ++p;
        }

        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(),
                                   negative ? -v : v);
    }

    // Layout and analyser have three choices each; anything else in the file is
    // clamped so that no reader indexes past its list. The theme is kept as
    // written: every value but 0 and 2 means light.
    int choiceAttribute (const juce::XmlElement& e, const char* name)
    {
        return juce::jlimit (0, 2, leadingInt (e.getStringAttribute (name)));
    }

    bool flagAttribute (const juce::XmlElement& e, const char* name)
    {
        const auto t = e.getStringAttribute (name).trimStart();
        return t.isNotEmpty() && juce::String ("1tTyY").containsChar (t[0]);
    }
}

Prefs& Prefs::get()
{
    static Prefs prefs;
    return prefs;
}

juce::File Prefs::file()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("KQ-Console 52")
               .getChildFile ("settings.xml");
}

void Prefs::sync()
{
    auto& p = get();
    const auto now = juce::Time::getMillisecondCounter();

    if (p.polled && (juce::uint32) (now - p.lastCheck) <= 499)
        return;

    p.lastCheck = now;
    p.polled = true;

    const auto f = file();
    const auto status = statusOf (f);

    if (status.time != p.fileTime)
    {
        p.fileTime = status.time;

        if (status.readable)
        {
            juce::XmlDocument doc (f.loadFileAsString());

            if (auto e = doc.getDocumentElement (false))
            {
                p.theme = leadingInt (e->getStringAttribute ("theme"));
                p.mono = flagAttribute (*e, "mono");
                p.layout = choiceAttribute (*e, "layout");
                p.analyzer = choiceAttribute (*e, "analyzer");
            }
        }
    }

    const bool dark = p.theme == 0 ? juce::Desktop::getInstance().isDarkModeActive()
                                   : p.theme == 2;

    if (p.applied && dark == kqs::darkTheme && p.mono == kqs::mono)
        return;

    p.applied = true;
    kqs::mono = p.mono;
    kqs::darkTheme = dark;
    applyTheme (dark);
    ++p.generation;
}

void Prefs::save()
{
    auto& p = get();
    juce::XmlElement e ("KQC52");
    e.setAttribute ("theme", p.theme);
    e.setAttribute ("mono", p.mono ? 1 : 0);
    e.setAttribute ("layout", p.layout);
    e.setAttribute ("analyzer", p.analyzer);

    const auto f = file();
    f.getParentDirectory().createDirectory();
    e.writeTo (f, juce::XmlElement::TextFormat());

    // Our own write must not read back as a change made elsewhere.
    p.fileTime = statusOf (f).time;
}

void showPrefsMenu (juce::Component* target, std::function<void()> onChange)
{
    const auto& p = Prefs::get();

    juce::PopupMenu theme, colours, layout;
    // "Follow the system": on macOS this read "Come macOS".
    theme.addItem (1, "Come il sistema", true, p.theme == 0);
    theme.addItem (2, "Chiaro", true, p.theme == 1);
    theme.addItem (3, "Scuro", true, p.theme == 2);
    colours.addItem (11, "A sezioni", true, ! p.mono);
    colours.addItem (12, "Mono", true, p.mono);
    layout.addItem (21, "Automatico (meter se la finestra e' piccola)", true, p.layout == 0);
    layout.addItem (22, "Sempre completo", true, p.layout == 1);
    layout.addItem (23, "Solo meter", true, p.layout == 2);

    juce::PopupMenu menu;
    menu.addSubMenu ("Tema", theme);
    menu.addSubMenu ("Colori", colours);
    menu.addSubMenu ("Layout", layout);

    // A menu draws with JUCE's default look unless it is given one: it takes the look of
    // the panel its button stands in, as a combo box's menu does.
    if (target != nullptr)
        menu.setLookAndFeel (&target->getLookAndFeel());

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [onChange = std::move (onChange)] (int id)
                        {
                            auto& prefs = Prefs::get();

                            if (id >= 1 && id <= 3)        prefs.theme = id - 1;
                            else if (id == 11 || id == 12) prefs.mono = (id == 12);
                            else if (id >= 21 && id <= 23) prefs.layout = id - 21;
                            else return;

                            Prefs::save();
                            Prefs::sync();
                            ++prefs.generation;

                            if (onChange)
                                onChange();
                        });
}

} // namespace kqs
