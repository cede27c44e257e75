#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "visualiser/VisualiserController.h"

/** Hands the page the spectrogram of the IR in use.

    - The event `on_visualiser_render_native` (no payload) says a new spectrogram is ready; the page
      then fetches "visualiser.bin" and calls `get_visualiser_metadata_native`, which answers
      {"baseIrLengthSamples":N,"sampleRate":N}.
    - visualiserResource() is the body of "/visualiser.bin": 512 bytes per frame, frame after
      frame; empty before the first spectrogram.

    Message thread only (the controller's own lock guards the spectrogram). */
class VisualiserRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    VisualiserRelay (WebBridge& bridge, VisualiserController& visualiserController);

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    WebBridge::Resource visualiserResource() const;

    /** A spectrogram as the page reads it: its frames one after another; empty for none. */
    static WebBridge::Resource SpectrogramResource (const Spectrogram* spectrogram);

private:
    boost::signals2::scoped_connection renderConnection;
    WebBridge& bridge;
    VisualiserController& visualiserController;
};
