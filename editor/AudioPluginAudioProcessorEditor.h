#pragma once

#include "editor/BrowserRelay.h"
#include "editor/CaptureRelay.h"
#include "editor/EmbeddedWebView.h"
#include "editor/EngineRelay.h"
#include "editor/LoadRelay.h"
#include "editor/MeteringRelay.h"
#include "editor/PageResources.h"
#include "editor/ParameterRelay.h"
#include "editor/PlayerRelay.h"
#include "editor/PreferencesRelay.h"
#include "editor/ResizeRelay.h"
#include "editor/UserVessasRelay.h"
#include "editor/VisualiserRelay.h"
#include "editor/WebBridge.h"
#include "editor/WebSliderParameterAttachment.h"
#include "editor/WebVessasRelay.h"
#include "plugin/AudioPluginAudioProcessor.h"

/** The plug-in's window: a web view showing the page that the editor's own bridge serves.

    The bridge and the relays exist from construction, so the page can be used from any web
    browser while the editor lives, window or not (vessas-ui-server runs an editor that is never
    shown). The web view is a program of our own, started only once the editor is on screen and
    plugged into its window (EmbeddedWebView); the host's process never loads a browser engine. If
    the program cannot start or fails later, the editor shows a short message and a button that
    opens the same page in the user's browser, and the host carries on.

    Message thread only. Every editor starts at 1100 x 600; the host may resize it within
    750 x 562 to 2000 x 1500. */
class AudioPluginAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& processor, PluginCore& core);
    /** An editor whose page server takes these settings (a fixed port, a development origin). */
    AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& processor, PluginCore& core,
                                     WebBridge::Settings bridgeSettings);
    ~AudioPluginAudioProcessorEditor() override;

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** The resource provider: "/visualiser.bin", "/capture_visualiser.bin",
        "/web_vessa_image/<vessa>/<image>" and the page's own files from the embedded archive. */
    std::optional<WebBridge::Resource> serveResource (const juce::String& url) const;
    static juce::String mimeTypeForExtension (const juce::String& extension);
    static std::vector<std::byte> readPageFile (const juce::String& name);

    WebBridge& GetBridge() noexcept { return bridge; }
    /** True from the moment the web view is started until it fails. */
    bool IsShowingEmbeddedBrowser() const noexcept { return webView != nullptr; }
    /** True once the web view failed and the editor offers to open the page in a web browser. */
    bool IsShowingFallback() const noexcept { return fallback != nullptr; }

private:
    void ShowPageWhenOnScreen();
    void ShowFallback();
    void TakeTheHostWindowsSize();
    WebBridge::Options BuildOptions();

    PluginCore& core;
    // The page's native half comes first: the relays register on it and it outlives them.
    WebBridge bridge;
    ParameterRelay parameterRelay;
    BrowserRelay browserRelay;
    EngineRelay engineRelay;
    PlayerRelay playerRelay;
    PreferencesRelay preferencesRelay;
    UserVessasRelay userVessasRelay;
    LoadRelay loadRelay;
    MeteringRelay meteringRelay;
    ResizeRelay resizeRelay;
    VisualiserRelay visualiserRelay;
    WebVessasRelay webVessasRelay;
    CaptureRelay captureRelay;
    std::unique_ptr<EmbeddedWebView> webView;
    std::unique_ptr<juce::Component> fallback;
    std::vector<std::unique_ptr<WebSliderParameterAttachment>> parameterAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};
