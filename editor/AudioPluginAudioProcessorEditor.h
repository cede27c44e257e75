#pragma once

#include "editor/BrowserRelay.h"
#include "editor/EngineRelay.h"
#include "editor/MeteringRelay.h"
#include "editor/PageResources.h"
#include "editor/ParameterRelay.h"
#include "editor/PlayerRelay.h"
#include "editor/ResizeRelay.h"
#include "editor/VisualiserRelay.h"
#include "editor/WebBridge.h"
#include "editor/WebSliderParameterAttachment.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The plug-in's window: an embedded browser showing the page that the editor's own bridge serves.

    The bridge and the relays exist from construction, so the page can be used from any web
    browser while the editor lives, window or not (vessas-ui-server runs an editor that is never
    shown). The embedded browser is created only once the editor is on screen. If it cannot start,
    the editor shows a short message and a button that opens the same page in the user's browser.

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

    /** The resource provider: "/visualiser.bin", "/web_vessa_image/<vessa>/<image>" and the page's
        own files from the embedded archive. */
    std::optional<WebBridge::Resource> serveResource (const juce::String& url) const;
    static juce::String mimeTypeForExtension (const juce::String& extension);
    static std::vector<std::byte> readPageFile (const juce::String& name);

    WebBridge& GetBridge() noexcept { return bridge; }
    bool IsShowingEmbeddedBrowser() const noexcept { return webView != nullptr; }

    /** Where the page's development server runs (see the README). */
    static constexpr const char* developmentServerAddress = "http://127.0.0.1:5173/";

    /** Keeps the browser on the page: navigation goes only to the page's root or the development
        server. Links out go through the native side instead. */
    class SinglePageBrowser final : public juce::WebBrowserComponent
    {
    public:
        explicit SinglePageBrowser (juce::String pageRoot);
        bool pageAboutToLoad (const juce::String& newURL) override;
        void pageFinishedLoading (const juce::String& url) override;
        bool pageLoadHadNetworkError (const juce::String& errorInfo) override;

        /** Navigates to the page's root. */
        void ShowPage();

        /** Destroys the browser safely. The framework's browser on Linux deadlocks when it is
            destroyed while its process waits for the message thread, which happens around page
            loads: so the message loop keeps running until the load in progress has finished (or a
            few seconds have passed) before the browser goes. */
        static void Destroy (std::unique_ptr<SinglePageBrowser> browser);

        /** True only for the page's exact root and the development server's address. */
        static bool Allows (const juce::String& newURL, const juce::String& pageRoot);

    private:
        const juce::String root;
        bool loading = false;
    };

private:
    void ShowPageWhenOnScreen();
    void ShowFallback();
    WebBridge::Options BuildOptions();

    PluginCore& core;
    // The page's native half comes first: the relays register on it and it outlives them.
    WebBridge bridge;
    ParameterRelay parameterRelay;
    BrowserRelay browserRelay;
    EngineRelay engineRelay;
    PlayerRelay playerRelay;
    MeteringRelay meteringRelay;
    ResizeRelay resizeRelay;
    VisualiserRelay visualiserRelay;
    std::unique_ptr<SinglePageBrowser> webView;
    std::unique_ptr<juce::Component> fallback;
    std::vector<std::unique_ptr<WebSliderParameterAttachment>> parameterAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};
