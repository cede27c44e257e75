#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <optional>

/** The state chunk a host stores in its project: the parameter values and the impulse-response
    selection, as one XML document in the framework's binary container.

    Message thread only. Reading never throws and never half-applies a damaged chunk: an unreadable
    container (or one nested implausibly deep, not UTF-8, or repeating an attribute) changes nothing, and an
   unreadable selection leaves the current IR alone. */
class SavedState
{
public:
    /** Writes the parameters and, when present, the selection as the root's "selection" attribute
        ({"irSelection": ...}, or {} when nothing is selected). */
    static void Write (juce::AudioProcessorValueTreeState& parameterState,
                       const std::optional<nlohmann::json>& irSelection, juce::MemoryBlock& destination);

    /** Restores the parameters from a chunk made by Write, and returns the stored "irSelection"
        value when the chunk carries one. The caller decides whether it names a loadable IR. */
    static std::optional<nlohmann::json> Read (juce::AudioProcessorValueTreeState& parameterState,
                                               const void* data, int sizeInBytes);

    static constexpr const char* selectionAttribute = "selection";
    static constexpr const char* irSelectionKey = "irSelection";
    /** Deeper XML is refused before the framework parses it. */
    static constexpr int maximumXmlDepth = 16;
};
