#pragma once
#include <KQLogoBytes.h>

/** The studio logo embedded in every program, in the form of JUCE's resource
    generator. Nothing is read from disk: every format's bundle carries it. The
    data and the two accessors only read constants, from any thread. */
namespace KQLogoData
{
    /** The logo PNG, stored followed by one zero byte. */
    inline const char* const& studio_logo_png = KQLogoBytes::studio_logo_png;
    /** Its length in bytes (without the zero byte). */
    const int studio_logo_pngSize = KQLogoBytes::studio_logo_pngSize;

    /** Number of entries in namedResourceList and originalFilenames. */
    const int namedResourceListSize = 1;
    /** The resource names: "studio_logo_png". */
    extern const char* namedResourceList[];
    /** The files they were made from: "studio_logo.png". */
    extern const char* originalFilenames[];

    /** The data of the resource called name and its size in bytes; null and 0 for any
        other name, an empty or a null one. */
    const char* getNamedResource (const char* name, int& dataSizeInBytes);

    /** The file a named resource was made from; null for any other name, a null one included. */
    const char* getNamedResourceOriginalFilename (const char* name);
}
