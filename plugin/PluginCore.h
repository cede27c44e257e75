#pragma once

#include "audio/AudioEngine.h"
#include "audio/AudioGraph.h"
#include "audio/CaptureController.h"
#include "audio/CaptureProcessor.h"
#include "audio/ChannelMeterGroup.h"
#include "audio/CommandQueue.h"
#include "audio/NotificationQueue.h"
#include "audio/PlayerController.h"
#include "convolution/ConvolutionEngine.h"
#include "ir/IrController.h"
#include "ir/IrEngine.h"
#include "library/LoadController.h"
#include "library/PreferencesController.h"
#include "library/WebVessaCache.h"
#include "plugin/ParameterWatcher.h"
#include "plugin/PluginParameters.h"
#include "plugin/PluginSettings.h"
#include "visualiser/VisualiserController.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** Every native object of one plug-in instance, owned by value and living exactly as long as the
    processor. Members are constructed in declaration order and destroyed in reverse; the
    cross-references between them are plain references fixed here.

    The editor receives the core by reference and reaches the subsystems through its members. */
struct PluginCore
{
    /** `vessasFolder` holds the preferences file and, in its "vessas" sub-folder, the web-vessa
        cache; the plug-in passes GetDefaultVessasFolder(), tests a temporary folder. */
    PluginCore (juce::AudioProcessor& processor, const juce::File& vessasFolder,
                PluginSettings settings = {});
    ~PluginCore();

    PluginCore (const PluginCore&) = delete;
    PluginCore& operator= (const PluginCore&) = delete;

    static constexpr std::uint32_t queueCapacity = 400;

    /** Fixed for the instance's life; the editor makes its file chooser from here. The content
        servers in force come from the preferences (the user's catalogue, else these). */
    const PluginSettings settings;

    ChannelMeterGroup inputMeters;
    ChannelMeterGroup outputMeters;
    PluginParameters parameters;
    juce::AudioProcessorValueTreeState parameterState;
    CommandQueue commandQueue { queueCapacity };
    NotificationQueue notificationQueue { queueCapacity };
    PlayerController playerController { commandQueue };
    CaptureProcessor captureProcessor;
    AudioGraph audioGraph;
    AudioEngine audioEngine;

    // IR rendering: the pool's workers run the engine's jobs; the controller feeds the engine.
    juce::ThreadPool irThreadPool;
    IrEngine irEngine { irThreadPool };
    IrController irController;
    // Feeds the controller the five IR-shaping values, and the audio graph its mixing values.
    ParameterWatcher parameterWatcher { parameters, irController };

    // Before the cache, which asks it for the catalogue in force at every load, and so outlives it.
    PreferencesController preferencesController;

    // Loading: the pool runs the load controller's jobs, which fetch web vessas into the cache.
    WebVessaCache webVessaCache;
    juce::ThreadPool loadingThreadPool;
    LoadController loadController { loadingThreadPool, irController, webVessaCache };

    // Convolver preparation: the pool builds convolvers off the audio thread for the engine.
    juce::ThreadPool convolutionThreadPool;
    vessas::ConvolutionEngine convolutionEngine { convolutionThreadPool };

    // The spectrogram of the IR in use, computed on the controller's own pool.
    VisualiserController visualiserController;

    // Measuring a room: sessions are made here and run by the capture processor in the graph.
    CaptureController captureController;

    /** Nothing is still on its way to the sound: no load, no debounced or running render, no
        convolver being built or handed over, no fade. Message thread. */
    bool IsSettled() const;

    /** The user's application-data folder joined with "vessas". */
    static juce::File GetDefaultVessasFolder();

private:
    PluginCore (juce::AudioProcessor& processor, const juce::File& vessasFolder, PluginSettings settings,
                PluginParameters::LayoutAndHandles layoutAndHandles);
};
