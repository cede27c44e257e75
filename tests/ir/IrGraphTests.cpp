/*
 * Tests the IR processing graph: the state it reads, the way BuildGraph chains stage processors,
 * and the node keys built from a state. One set of stage objects and one baseline stereo state are
 * shared by every test. Key combines a boxed copy of a state with a graph built from it and a node
 * index. The key tests change one state field at a time and check which nodes' keys change. They
 * then check the relative float comparison the keys use, covering one-step differences, zero,
 * signed zero, infinity and NaN.
 */
#include "ir/BaseIrProcessor.h"
#include "ir/IrGraph.h"
#include "ir/ResamplerProcessor.h"
#include "ir/ReverbTimeProcessor.h"
#include "ir/TimeProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const BaseIrProcessor base;
const ReverbTimeProcessor reverbTime;
const ResamplerProcessor resampler;
const TimeProcessor timeStage;
// The four stage objects are built once and shared by every graph the tests build, so a node's
// processor can be checked by address against them.
const IrStageProcessors stages { base, reverbTime, resampler, timeStage };

// Baseline state: stereo, so BuildGraph chains all four stages, with fixed engine rate, block
// size, reverb time and resample values for the cases to vary.
IrGraphState State()
{
    IrGraphState state;
    state.targetFormat = TargetFormat::stereo;
    state.irPath = "/vessas/hall/impulse_responses/Nave";
    state.engineSampleRate = 48000.0;
    state.internalBlockSize = 256;
    state.reverbTime = 1.0f;
    state.resample = 100.0f;
    return state;
}

// Builds a fresh graph from the state on every call, so two keys compare states through graphs of
// their own; node picks one of the graph's nodes, 0 to 3 here.
IrGraphKey Key (const IrGraphState& state, size_t node)
{
    return IrGraphKey (MakeBox<IrGraphState> (state), BuildGraph (state, stages), node);
}
} // namespace

TEST (IrGraphState, DefaultsAndCopiesShareOnlyTheBaseIr)
{
    const IrGraphState fresh;
    EXPECT_EQ (fresh.baseIr->getNumChannels(), 0);
    EXPECT_EQ (fresh.baseIr->getNumSamples(), 0);
    EXPECT_EQ (fresh.irSampleRate, 8000.0);
    EXPECT_EQ (fresh.engineSampleRate, 8000.0);
    EXPECT_EQ (fresh.internalBlockSize, 0);
    EXPECT_EQ (fresh.targetFormat, TargetFormat::mono);
    // Summing the five parameters checks them in one expression; the test expects the sum to be
    // exactly zero.
    EXPECT_EQ (fresh.reverbTime + fresh.resample + fresh.predelay + fresh.trim + fresh.attack, 0.0f);

    auto copy = fresh;
    copy.predelay = 120.0f;
    EXPECT_EQ (fresh.predelay, 0.0f);
    // Changing a scalar on the copy leaves the original alone, while the copy still holds the same
    // base IR box as the original.
    EXPECT_EQ (copy.baseIr, fresh.baseIr);
}

TEST (IrGraph, ChainsTheFourStagesOrTheBaseAloneForAnUnknownFormat)
{
    const auto graph = BuildGraph (State(), stages);
    // A stereo target gives all four stages, in the order the arrays below list them, each with
    // its position as its index.
    ASSERT_EQ (graph.Size(), 4u);

    const char* names[] = { "base_ir_processor", "reverb_time_processor", "resampler_processor",
                            "time_processor" };
    const IrGraphProcessor* processors[] = { &base, &reverbTime, &resampler, &timeStage };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (graph.Nodes()[i].name, names[i]);
        EXPECT_EQ (graph.Nodes()[i].index, static_cast<int> (i));
        EXPECT_EQ (graph.Nodes()[i].processor, processors[i]);
    }

    auto unknown = State();
    // 7 matches none of the named formats; the graph then keeps only the base stage.
    unknown.targetFormat = static_cast<TargetFormat> (7);
    EXPECT_EQ (BuildGraph (unknown, stages).Size(), 1u);
}

TEST (IrGraphKey, CoversTheSelectedValuesOfEveryNodeUpToItsOwn)
{
    const auto state = State();

    const struct
    {
        const char* name;
        std::function<void (IrGraphState&)> change;
        /** The first node whose key changes; 4 when none does. */
        size_t firstChangedNode;
    } cases[] = {
        { "another IR folder", [] (IrGraphState& s) { s.irPath += "2"; }, 0 },
        { "another target format", [] (IrGraphState& s) { s.targetFormat = TargetFormat::trueStereo; }, 0 },
        { "another engine rate", [] (IrGraphState& s) { s.engineSampleRate = 44100.0; }, 0 },
        { "another block size", [] (IrGraphState& s) { s.internalBlockSize = 512; }, 0 },
        { "reverb time", [] (IrGraphState& s) { s.reverbTime = 0.5f; }, 1 },
        { "resample", [] (IrGraphState& s) { s.resample = 101.0f; }, 2 },
        { "predelay", [] (IrGraphState& s) { s.predelay = 1.0f; }, 3 },
        { "trim", [] (IrGraphState& s) { s.trim = 0.1f; }, 3 },
        { "attack", [] (IrGraphState& s) { s.attack = 0.1f; }, 3 },
        { "fresh samples of the same IR",
          [] (IrGraphState& s) { s.baseIr = MakeBox<juce::AudioBuffer<float>> (1, 9); }, 4 },
        { "the file's rate and depth",
          [] (IrGraphState& s) { s.irSampleRate = 96000.0, s.irBitDepth = 24.0; }, 4 },
        { "a fraction of a hertz", [] (IrGraphState& s) { s.engineSampleRate = 48000.7; }, 4 },
        { "one float step", [] (IrGraphState& s) { s.resample = std::nextafter (100.0f, 200.0f); }, 4 },
    };

    for (const auto& c : cases)
    {
        auto changed = state;
        c.change (changed);

        // For each node, keys before the first changed node must stay equal and keys from it
        // onward must differ, so each node's key covers every value read by that node or an
        // earlier one.
        for (size_t node = 0; node < 4; ++node)
        {
            const auto same = node < c.firstChangedNode;
            EXPECT_EQ (Key (state, node) == Key (changed, node), same) << c.name << ", node " << node;

            // When no node's key changes, equal keys must also hash alike. The one-float-step case
            // is left out of this hash check, so the test only requires its keys to compare equal.
            if (same && c.firstChangedNode == 4 && c.name != std::string ("one float step"))
            {
                EXPECT_EQ (Key (state, node).Hash(), Key (changed, node).Hash())
                    << c.name << ", node " << node;
            }
        }
    }

    EXPECT_NE (Key (state, 1), Key (state, 2)); // different nodes never match
}

TEST (IrGraphKey, ComparesFloatsRelativelyAndHashesSignedZerosAlike)
{
    constexpr auto tiny = std::numeric_limits<float>::min();
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        float a, b;
        bool equal;
    } cases[] = {
        { 0.5f, 0.5f, true },
        { 0.5f, std::nextafter (0.5f, 1.0f), true },
        { 0.5f, 0.5001f, false },
        // The framework's own comparison fails here for negative values.
        { -1.0f, std::nextafter (-1.0f, -2.0f), true },
        { -1.0f, -1.001f, false },
        { 0.0f, -0.0f, true },
        { 0.0f, tiny, true },
        { 0.0f, 3.0f * tiny, false },
        { infinity, infinity, true },
        { infinity, -infinity, false },
        { nan, nan, false },
    };

    // The cases show a relative tolerance: one float step apart is equal while 0.5 against 0.5001
    // is not. Near zero there is a small floor, since zero equals the smallest normal float but
    // not three times it. NaN never equals itself.
    for (const auto& c : cases)
        EXPECT_EQ (IrGraphKey::ApproximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;

    auto positive = State();
    auto negative = State();
    // Predelay is read by the time stage, node 3, so the signed zeros must give equal keys and
    // equal hashes there.
    positive.predelay = 0.0f;
    negative.predelay = -0.0f;
    EXPECT_EQ (Key (positive, 3), Key (negative, 3));
    EXPECT_EQ (Key (positive, 3).Hash(), Key (negative, 3).Hash());
}
