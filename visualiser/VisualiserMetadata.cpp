/*
 * Derives the page's axis metadata from an IR graph state, rescaling the base IR's length to the
 * engine rate, and serialises it to JSON.
 */
#include "visualiser/VisualiserMetadata.h"

#include <cmath>
#include <limits>

VisualiserMetadata VisualiserMetadata::From (const IrGraphState& state)
{
    return { state.engineSampleRate, BaseLengthAtEngineRate (state) };
}

// With an engine rate of 48000 Hz, an IR rate of 44100 Hz and 44100 samples, the result is 48000.
// A fractional result rounds up, and a null base IR gives 0.
std::int32_t VisualiserMetadata::BaseLengthAtEngineRate (const IrGraphState& state)
{
    const auto samples = state.baseIr != nullptr ? static_cast<double> (state.baseIr->getNumSamples()) : 0.0;
    auto length = samples;

    // A zero IR rate would make the length infinite; the base IR then counts as it stands.
    if (state.engineSampleRate > 0.0 && state.irSampleRate > 0.0)
        length = std::ceil (state.engineSampleRate / state.irSampleRate * samples);

    // Because the test is negated, a NaN length also saturates to the maximum.
    if (!(length < static_cast<double> (std::numeric_limits<std::int32_t>::max())))
        return std::numeric_limits<std::int32_t>::max();

    return static_cast<std::int32_t> (length);
}

void to_json (nlohmann::json& json, const VisualiserMetadata& metadata)
{
    json = nlohmann::json::object();
    json["baseIrLengthSamples"] = metadata.baseIrLengthSamples;
    json["sampleRate"] = metadata.sampleRate;
}
