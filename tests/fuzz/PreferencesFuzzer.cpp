// The shared preferences file, which any instance (or the user) may have left in any state: any
// bytes, never a crash, reading the catalogue never changes the file, and a damaged file is
// rewritten so that the next read gives exactly the paths the first one could read.
#include "FuzzTarget.h"
#include "ScratchFolder.h"

#include "ir/IrController.h"
#include "ir/IrEngine.h"
#include "library/PreferencesController.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>

namespace
{
struct Instance
{
    juce::ScopedJuceInitialiser_GUI framework;
    ScratchFolder scratch;
    juce::ThreadPool pool { 1 };
    IrEngine irEngine { pool };
    IrController irController { irEngine };
    PreferencesController preferences { irController, scratch.Folder() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Instance instance;
    auto& preferences = instance.preferences;
    instance.scratch.Write ("preferences.json", data, size);

    // Reading the catalogue never touches the file, whatever it holds.
    const auto before = preferences.GetPreferencesFile().loadFileAsString();
    [[maybe_unused]] const auto catalogue = preferences.GetCatalogue();

    if (preferences.GetPreferencesFile().loadFileAsString() != before)
        __builtin_trap();

    const auto first = preferences.GetPreferences();

    if (!(preferences.GetPreferences() == first))
        __builtin_trap();

    return 0;
}
