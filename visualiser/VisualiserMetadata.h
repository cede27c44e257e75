#pragma once

#include "ir/IrGraphState.h"

#include <nlohmann/json.hpp>

#include <cstdint>

/** What the page needs to put axes on the spectrogram: the rate its bins and frames are measured
    at, and how long the base IR is at that rate. As JSON: {"baseIrLengthSamples":48000,
    "sampleRate":48000.0}. */
struct VisualiserMetadata
{
    double sampleRate = 8000.0;
    std::int32_t baseIrLengthSamples = 0;

    /** The metadata of an IR rendered from `state`. */
    static VisualiserMetadata From (const IrGraphState& state);

    /** The base IR's length at the engine rate: ceil (engine rate / IR rate × base length). With no
        usable rate it is the base IR's own length; a length beyond 32 bits saturates. */
    static std::int32_t BaseLengthAtEngineRate (const IrGraphState& state);
};

void to_json (nlohmann::json& json, const VisualiserMetadata& metadata);
