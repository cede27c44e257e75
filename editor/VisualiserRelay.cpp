/*
 * Connects the visualiser controller to the page. Each renderUpdated signal becomes a payload-free
 * event sent to every open page. The metadata function answers the controller's metadata as JSON
 * text. visualiserResource packs the current spectrogram into a byte body, one channel after
 * another.
 */
#include "editor/VisualiserRelay.h"

#include <cstring>

VisualiserRelay::VisualiserRelay (WebBridge& bridgeToUse, VisualiserController& controller)
    : bridge (bridgeToUse)
    , visualiserController (controller)
{
    // The scoped connection disconnects when the relay is destroyed, so the signal never calls
    // into a destroyed relay.
    renderConnection = visualiserController.renderUpdated.connect (
        [this] { bridge.emitEventIfBrowserIsVisible ("on_visualiser_render_native", juce::var()); });
}

WebBridge::Options VisualiserRelay::buildOptions (const WebBridge::Options& options)
{
    return options.withNativeFunction (
        "get_visualiser_metadata_native",
        [this] (const juce::Array<juce::var>&, const WebBridge::NativeFunctionCompletion& complete)
        { complete (juce::String (nlohmann::json (visualiserController.GetMetadata()).dump())); });
}

WebBridge::Resource VisualiserRelay::visualiserResource() const
{
    // The shared reference keeps this spectrogram alive while it is copied, outside the lock.
    const auto spectrogram = visualiserController.GetRender();
    return SpectrogramResource (spectrogram.get());
}

WebBridge::Resource VisualiserRelay::SpectrogramResource (const Spectrogram* spectrogram)
{
    WebBridge::Resource resource { {}, "application/octet-stream" };

    if (spectrogram != nullptr)
    {
        // Each channel is one frame of getNumSamples() bytes. For example, 3 channels of 512 give
        // a 1536-byte body, with frame 2 starting at byte 1024.
        const auto frameBytes = static_cast<std::size_t> (spectrogram->getNumSamples());
        resource.data.resize (frameBytes * static_cast<std::size_t> (spectrogram->getNumChannels()));

        for (int frame = 0; frame < spectrogram->getNumChannels(); ++frame)
            std::memcpy (resource.data.data() + static_cast<std::size_t> (frame) * frameBytes,
                         spectrogram->getReadPointer (frame), frameBytes);
    }

    return resource;
}
