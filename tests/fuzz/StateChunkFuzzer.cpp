// The state chunk a host hands back from a project file, restored through the processor as a host
// would: any bytes, never a crash; parameters stay in range; whatever is restored saves and restores
// to the same values.
#include "FuzzTarget.h"
#include "ScratchFolder.h"

#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace
{
/** One instance for the whole run: building a processor per input would measure its constructor. */
struct Instance
{
    juce::ScopedJuceInitialiser_GUI framework;
    ScratchFolder scratch;
    AudioPluginAudioProcessor processor { scratch.Folder() };
};

Instance& GetInstance()
{
    static Instance instance;
    return instance;
}

/** A restored selection starts a load on the loading pool. Each input waits for it and delivers the
    messages it posted, so no input's work spills into the next and memory stays flat. */
void Settle (PluginCore& core)
{
    auto& messageManager = *juce::MessageManager::getInstance();

    while (!core.loadController.IsIdle())
        messageManager.runDispatchLoopUntil (1);

    // Messages are delivered in order: once this one runs, everything posted before it has.
    auto delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });

    while (!delivered)
        messageManager.runDispatchLoopUntil (0);
}

std::vector<float> NormalisedValues (PluginCore& core)
{
    std::vector<float> values;

    for (const juce::AudioProcessorParameter* parameter : core.parameters.All())
        values.push_back (parameter->getValue());

    return values;
}

void Restore (AudioPluginAudioProcessor& processor, const void* data, int size)
{
    processor.setStateInformation (data, size);
    Settle (processor.GetCore());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return -1;

    auto& processor = GetInstance().processor;
    auto& core = processor.GetCore();

    // A chunk without some parameter keeps its current value: start every input from the defaults,
    // so that a finding replays on its own.
    for (juce::AudioProcessorParameter* parameter : core.parameters.All())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    Restore (processor, data, static_cast<int> (size));
    const auto restored = NormalisedValues (core);

    for (const auto value : restored)
        if (!std::isfinite (value) || value < 0.0f || value > 1.0f)
            __builtin_trap();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    Restore (processor, saved.getData(), static_cast<int> (saved.getSize()));

    const auto again = NormalisedValues (core);

    for (std::size_t i = 0; i < again.size(); ++i)
    {
        if (again[i] != restored[i])
        {
            std::fprintf (stderr, "Parameter %zu restored as %.9g, then as %.9g after saving\n", i,
                          static_cast<double> (restored[i]), static_cast<double> (again[i]));
            __builtin_trap();
        }
    }

    return 0;
}
