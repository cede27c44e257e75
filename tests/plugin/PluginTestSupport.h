#pragma once

#include "ir/IrTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace PluginTestSupport
{
/** Loads `selection` into a prepared processor and returns the last IR its engine rendered once the
    load and every render it started have finished, running the message loop meanwhile; empty when
    nothing was rendered in time. No audio runs, so the convolver built from it is not waited for. */
inline juce::AudioBuffer<float> RenderedIr (AudioPluginAudioProcessor& processor,
                                            const IrSelection& selection, int timeoutMilliseconds = 10000)
{
    auto& core = processor.GetCore();
    IrTestSupport::RenderRecorder recorder;
    core.irEngine.AddListener (&recorder);
    std::optional<bool> loaded;
    core.loadController.Load (selection, [&] (bool success) { loaded = success; });
    EXPECT_TRUE (IrTestSupport::PumpUntil (
        [&]
        {
            return loaded.has_value() && !recorder.renders.empty() && core.loadController.IsIdle()
                   && !core.parameterWatcher.HasPendingChange() && !core.irController.IsRenderPending()
                   && !core.irEngine.IsLoading();
        },
        timeoutMilliseconds));
    core.irEngine.RemoveListener (&recorder);
    return recorder.renders.empty() ? juce::AudioBuffer<float>() : *recorder.renders.back().ir;
}
} // namespace PluginTestSupport
