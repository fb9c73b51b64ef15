#include "resources/KQLogoData.h"
#include <cstdint>
#include <cstring>

namespace KQLogoData
{

const char* namedResourceList[] = { "studio_logo_png" };
const char* originalFilenames[] = { "studio_logo.png" };

const char* getNamedResource (const char* name, int& dataSizeInBytes)
{
    dataSizeInBytes = 0;

    if (name == nullptr || *name == 0)
        return nullptr;

    // The generator's lookup: a 31-multiplier hash of the name's (signed) bytes,
    // wrapping in 32 bits, and only the hash is compared.
    std::uint32_t h = 0;

    for (auto* c = name; *c != 0; ++c)
        h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) *c;

    if (h != 0x354011DEu)
        return nullptr;

    dataSizeInBytes = studio_logo_pngSize;
    return studio_logo_png;
}

const char* getNamedResourceOriginalFilename (const char* name)
{
    for (int i = 0; i < namedResourceListSize; ++i)
        if (name != nullptr && std::strcmp (namedResourceList[i], name) == 0)
            return originalFilenames[i];

    return nullptr;
}

} // namespace KQLogoData
