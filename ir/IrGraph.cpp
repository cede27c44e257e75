/*
 * Builds the chain of IR stages and the keys that name each stage's output in the engine's cache.
 * BuildGraph lists each stage with selectors, plain functions that read the state values the stage
 * depends on. An IrGraphKey pairs a state with a graph and a node index; two keys are equal only
 * when every stage from the first up to that index reads equal values from both states. Hash mixes
 * just the key's own node.
 */
#include "ir/IrGraph.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
const std::string& SelectIrPath (const IrGraphState& state)
{
    return state.irPath;
}

int SelectTargetFormat (const IrGraphState& state)
{
    return static_cast<int> (state.targetFormat);
}

/** The engine rate truncated to whole hertz; saturating, so that no rate is undefined behaviour. */
int SelectEngineSampleRate (const IrGraphState& state)
{
    const auto rate = state.engineSampleRate;

    // NaN maps to the same value as very negative rates, so those keys compare equal to each
    // other.
    if (std::isnan (rate))
        return std::numeric_limits<int>::min();

    if (rate >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();

    if (rate <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();

    return static_cast<int> (rate);
}

int SelectInternalBlockSize (const IrGraphState& state)
{
    return state.internalBlockSize;
}

float SelectReverbTime (const IrGraphState& state)
{
    return state.reverbTime;
}

float SelectResample (const IrGraphState& state)
{
    return state.resample;
}

float SelectPredelay (const IrGraphState& state)
{
    return state.predelay;
}

float SelectTrim (const IrGraphState& state)
{
    return state.trim;
}

float SelectAttack (const IrGraphState& state)
{
    return state.attack;
}

bool IsKnownTargetFormat (TargetFormat format)
{
    const auto value = static_cast<int> (format);
    return value >= static_cast<int> (TargetFormat::mono)
           && value <= static_cast<int> (TargetFormat::quadraphonic);
}

void Combine (size_t& seed, size_t value)
{
    // Mixes with shifts of the seed, so the order of the combined values changes the result.
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

size_t HashFloat (float value)
{
    if (value == 0.0f)
        value = 0.0f; // −0 and +0 compare equal, so they must hash alike

    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return std::hash<std::uint32_t> {}(bits);
}
} // namespace

IrGraph BuildGraph (const IrGraphState& state, const IrStageProcessors& stages)
{
    std::vector<IrGraphNode> nodes;
    // The base stage takes no input stage and re-runs whenever the IR path, target format,
    // truncated engine rate or block size changes.
    nodes.push_back ({ "base_ir_processor",
                       {},
                       { &SelectTargetFormat, &SelectEngineSampleRate, &SelectInternalBlockSize },
                       { &SelectIrPath },
                       0,
                       &stages.base });

    // An unknown target format leaves a one-stage graph that only adapts and normalises the base
    // IR.
    if (IsKnownTargetFormat (state.targetFormat))
    {
        nodes.push_back ({ "reverb_time_processor", { &SelectReverbTime }, {}, {}, 1, &stages.reverbTime });
        nodes.push_back ({ "resampler_processor", { &SelectResample }, {}, {}, 2, &stages.resampler });
        nodes.push_back (
            { "time_processor", { &SelectPredelay, &SelectTrim, &SelectAttack }, {}, {}, 3, &stages.time });
    }

    IrGraph graph;
    // Held through a shared pointer to a const vector, so every copy of the graph in jobs and keys
    // shares one node list.
    graph.nodes = std::make_shared<const std::vector<IrGraphNode>> (std::move (nodes));
    return graph;
}

IrGraphKey::IrGraphKey (Box<IrGraphState> stateToUse, IrGraph graphToUse, size_t index)
    : state (std::move (stateToUse))
    , graph (std::move (graphToUse))
    , nodeIndex (index)
{
    // Checked only in debug builds; a release build with a bad index reads past the node list in
    // Hash.
    jassert (nodeIndex < graph.Size());
}

bool IrGraphKey::ApproximatelyEqual (float a, float b) noexcept
{
    // Infinities and NaN match only by plain ==.
    if (!std::isfinite (a) || !std::isfinite (b))
        return a == b;

    const auto difference = std::abs (a - b);
    // Accepts differences below the smallest normal float or within one epsilon of the larger
    // magnitude, e.g. 1.0 and 1.0000001.
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::max (std::abs (a), std::abs (b)) * std::numeric_limits<float>::epsilon();
}

bool IrGraphKey::operator== (const IrGraphKey& other) const
{
    if (nodeIndex != other.nodeIndex)
        return false;

    // Includes every earlier stage, because a stage's output depends on all the stages before it.
    for (size_t i = 0; i <= nodeIndex; ++i)
    {
        const auto& mine = graph.Nodes()[i];
        const auto& theirs = other.graph.Nodes()[i];

        // Compares the stage layouts first, so the selectors below are known to be the same for
        // both keys.
        if (mine.index != theirs.index || mine.name != theirs.name
            || mine.floatSelectors != theirs.floatSelectors || mine.intSelectors != theirs.intSelectors
            || mine.stringSelectors != theirs.stringSelectors)
            return false;

        for (auto select : mine.floatSelectors)
            if (!ApproximatelyEqual (select (*state), select (*other.state)))
                return false;

        for (auto select : mine.intSelectors)
            if (select (*state) != select (*other.state))
                return false;

        for (auto select : mine.stringSelectors)
            if (select (*state) != select (*other.state))
                return false;
    }

    return true;
}

// Reads only this node's values, so keys for different stages of one state usually land in
// different buckets.
size_t IrGraphKey::Hash() const
{
    const auto& node = graph.Nodes()[nodeIndex];
    size_t seed = std::hash<int> {}(node.index);
    Combine (seed, std::hash<std::string> {}(node.name));

    for (auto select : node.floatSelectors)
        Combine (seed, HashFloat (select (*state)));

    for (auto select : node.intSelectors)
        Combine (seed, std::hash<int> {}(select (*state)));

    for (auto select : node.stringSelectors)
        Combine (seed, std::hash<std::string> {}(select (*state)));

    return seed;
}
