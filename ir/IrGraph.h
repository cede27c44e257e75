#pragma once

#include "foundation/Box.h"
#include "ir/IrGraphProcessor.h"
#include "ir/IrGraphState.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

/** One stage of the render chain: its processor and the values of the state it depends on.

    Selectors are plain functions, so two nodes can be compared for having the same dependencies. */
struct IrGraphNode
{
    using FloatSelector = float (*) (const IrGraphState&);
    using IntSelector = int (*) (const IrGraphState&);
    using StringSelector = const std::string& (*)(const IrGraphState&);

    std::string name;
    std::vector<FloatSelector> floatSelectors;
    std::vector<IntSelector> intSelectors;
    std::vector<StringSelector> stringSelectors;
    int index = 0;
    /** Owned by the engine, which outlives every graph it builds. */
    const IrGraphProcessor* processor = nullptr;
};

/** The four stage processors a graph is built from. */
struct IrStageProcessors
{
    const IrGraphProcessor& base;
    const IrGraphProcessor& reverbTime;
    const IrGraphProcessor& resampler;
    const IrGraphProcessor& time;
};

/** The ordered chain of stages for one state. Immutable once built, so copies share their nodes. */
class IrGraph
{
public:
    IrGraph() = default;

    const std::vector<IrGraphNode>& Nodes() const noexcept { return *nodes; }
    size_t Size() const noexcept { return nodes->size(); }

private:
    friend IrGraph BuildGraph (const IrGraphState& state, const IrStageProcessors& stages);

    std::shared_ptr<const std::vector<IrGraphNode>> nodes =
        std::make_shared<const std::vector<IrGraphNode>>();
};

/** The base, reverb-time, resampler and time stages; the base stage alone for a target format
    outside the five known ones. */
IrGraph BuildGraph (const IrGraphState& state, const IrStageProcessors& stages);

/** Identifies the output of one node for one state: equal keys mean equal selected values on every
    node up to and including that one, so a cached output can stand in for running the stages.

    Floats compare approximately (within one float epsilon, relative, or both tiny), strings and
    integers exactly. The hash covers only the last node's own values, and hashes equal values alike
    (−0 and +0 included). */
class IrGraphKey
{
public:
    IrGraphKey (Box<IrGraphState> state, IrGraph graph, size_t nodeIndex);

    bool operator== (const IrGraphKey& other) const;
    bool operator!= (const IrGraphKey& other) const { return !(*this == other); }

    size_t Hash() const;

    /** The comparison the keys use for floats. */
    static bool ApproximatelyEqual (float a, float b) noexcept;

private:
    Box<IrGraphState> state;
    IrGraph graph;
    size_t nodeIndex;
};

struct IrGraphKeyHash
{
    size_t operator() (const IrGraphKey& key) const { return key.Hash(); }
};
