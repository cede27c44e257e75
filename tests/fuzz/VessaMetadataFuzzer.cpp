// A vessa's metadata file, from a user's folder or a content server: any bytes, never a crash, and
// any record read from them is written and read back unchanged (the library rewrites the records
// of cached web vessas, so a drift would change them a little on every load).
#include "FuzzTarget.h"
#include "ScratchFolder.h"

#include "library/VessaMetadata.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const ScratchFolder scratch;
    VessaMetadata metadata;

    try
    {
        metadata = ReadVessaMetadata (scratch.Write ("Vessa.json", data, size));
    }
    catch (const std::exception&)
    {
        return 0;
    }

    const auto copy = scratch.Folder().getChildFile ("Copy.json");

    if (WriteVessaMetadata (copy, metadata).failed() || ReadVessaMetadata (copy) != metadata)
        __builtin_trap();

    return 0;
}
