#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <optional>

/** The state chunk a host stores in its project: the parameter values, the impulse-response
    selection and the room-capture settings, as one XML document in the framework's binary
    container. The selection and the capture settings share one JSON attribute, so a chunk from
    before capture settings existed reads as one without them, and an older plug-in reading a newer
    chunk ignores them.

    Message thread only. Reading never throws and never half-applies a damaged chunk: an unreadable
    container (or one nested implausibly deep, not UTF-8, or repeating an attribute) changes nothing, and an
   unreadable selection leaves the current IR alone. */
class SavedState
{
public:
    /** Writes the parameters and, when present, the selection and the capture settings as the
        root's "selection" attribute ({"irSelection": ..., "capture": ...}; {} when neither). */
    static void Write (juce::AudioProcessorValueTreeState& parameterState,
                       const std::optional<nlohmann::json>& irSelection, juce::MemoryBlock& destination,
                       const std::optional<nlohmann::json>& captureSettings = std::nullopt);

    /** Restores the parameters from a chunk made by Write, and returns the stored "irSelection"
        value when the chunk carries one. The caller decides whether it names a loadable IR. When
        the chunk carries capture settings and `captureSettings` is given, they are stored there,
        unchecked. */
    static std::optional<nlohmann::json> Read (juce::AudioProcessorValueTreeState& parameterState,
                                               const void* data, int sizeInBytes,
                                               std::optional<nlohmann::json>* captureSettings = nullptr);

    static constexpr const char* selectionAttribute = "selection";
    static constexpr const char* irSelectionKey = "irSelection";
    static constexpr const char* captureKey = "capture";
    /** Deeper XML is refused before the framework parses it. */
    static constexpr int maximumXmlDepth = 16;
};
