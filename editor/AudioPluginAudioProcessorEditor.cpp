#include "editor/AudioPluginAudioProcessorEditor.h"

#include "editor/HostWindow.h"

namespace
{
class FallbackView final : public juce::Component
{
public:
    explicit FallbackView (std::function<void()> openInBrowser)
    {
        message.setText ("The built-in browser could not start, so the editor cannot be shown here.\n"
                         "Open it in your web browser instead; it works there while this window is open.",
                         juce::dontSendNotification);
        message.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (message);

        openButton.setButtonText ("Open in web browser");
        openButton.onClick = std::move (openInBrowser);
        addAndMakeVisible (openButton);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff16181d)); }

    void resized() override
    {
        auto area = getLocalBounds().withSizeKeepingCentre (std::min (getWidth() - 40, 560), 140);
        message.setBounds (area.removeFromTop (80));
        openButton.setBounds (area.withSizeKeepingCentre (200, 32));
    }

private:
    juce::Label message;
    juce::TextButton openButton;
};

} // namespace

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p, PluginCore& c)
    : AudioPluginAudioProcessorEditor (p, c, WebBridge::Settings {})
{
}

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p, PluginCore& c,
                                                                  WebBridge::Settings bridgeSettings)
    : juce::AudioProcessorEditor (p)
    , core (c)
    , bridge (std::move (bridgeSettings))
    , parameterRelay (bridge)
    , browserRelay (bridge, core.settings.openInBrowser, core.settings.browserOpenLimit)
    , engineRelay (bridge, core.irEngine, core.convolutionEngine)
    , playerRelay (bridge, core.playerController)
    , preferencesRelay (bridge, core.preferencesController)
    , userVessasRelay (core.preferencesController, core.settings.MakeFileChooser())
    , loadRelay (bridge, core.loadController)
    , meteringRelay (core.inputMeters, core.outputMeters)
    , visualiserRelay (bridge, core.visualiserController)
    , webVessasRelay (bridge, core.loadController, core.webVessaCache, core.preferencesController)
    , captureRelay (bridge, core.captureController, core.loadController, core.preferencesController)
{
    bridge.SetOptions (BuildOptions());

    const auto& ids = ParameterRelay::ParameterIdsInOrder();

    for (std::size_t i = 0; i < ids.size(); ++i)
        if (auto* parameter = core.parameterState.getParameter (ids[i]))
            parameterAttachments.push_back (std::make_unique<WebSliderParameterAttachment> (
                *parameter, parameterRelay.GetSlider (i), nullptr));

    setResizable (true, false);
    setResizeLimits (750, 562, 2000, 1500);
    setSize (1100, 600);
    resizeRelay.SetComponent (this, getConstrainer());
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    // The attachments go first, then the web view (and its program), then the relays and the page
    // server, in reverse order of construction.
    parameterAttachments.clear();
    fallback.reset();
    webView.reset();
}

WebBridge::Options AudioPluginAudioProcessorEditor::BuildOptions()
{
    auto options = WebBridge::Options {}.withNativeIntegrationEnabled().withResourceProvider (
        [this] (const juce::String& url) { return serveResource (url); });

    options = parameterRelay.buildOptions (options);
    options = browserRelay.buildOptions (options);
    options = engineRelay.buildOptions (options);
    options = playerRelay.buildOptions (options);
    options = preferencesRelay.buildOptions (options);
    options = userVessasRelay.buildOptions (options);
    options = loadRelay.buildOptions (options);
    options = meteringRelay.buildOptions (options);
    options = resizeRelay.buildOptions (options);
    options = visualiserRelay.buildOptions (options);
    options = webVessasRelay.buildOptions (options);
    return captureRelay.buildOptions (options);
}

void AudioPluginAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());

    if (fallback != nullptr)
        fallback->setBounds (getLocalBounds());
}

void AudioPluginAudioProcessorEditor::visibilityChanged()
{
    ShowPageWhenOnScreen();
}

void AudioPluginAudioProcessorEditor::parentHierarchyChanged()
{
    ShowPageWhenOnScreen();
}

void AudioPluginAudioProcessorEditor::ShowPageWhenOnScreen()
{
    // The web view plugs into this window on the display: never start it off screen (the LV2
    // build step, vessas-ui-server and the tests make editors that are never shown).
    if (webView != nullptr || fallback != nullptr || !isShowing())
        return;

    webView =
        std::make_unique<EmbeddedWebView> (WebViewProcess::ProgramBesideThisBinary(),
                                           bridge.getResourceProviderRoot(), [this] { ShowFallback(); });
    // Sized before it joins the window: the socket makes its X window at the size it has then, and
    // an X window of no size is an X error, which a GTK 2 host (Ardour) answers by exiting.
    webView->setBounds (getLocalBounds());
    webView->onShown = [this]
    {
        TakeTheHostWindowsSize();
    };
    addAndMakeVisible (*webView);
    webView->Start();
}

void AudioPluginAudioProcessorEditor::TakeTheHostWindowsSize()
{
    // Hosts size the window they give the editor and resize the editor's own window to fit it, but
    // jalv.qt5 (through suil) now and then leaves the editor's window at the editor's size inside a
    // smaller one, and the page's right part is out of sight. Once the page is on screen the host
    // has shown its window, so that window's size is the room the editor has.
    auto* peer = getPeer();

    if (peer == nullptr)
        return;

    const auto room = HostWindow::SizeAround (*peer);

    if (!room || (room->getWidth() == getWidth() && room->getHeight() == getHeight()))
        return;

    const auto bounds = getBounds().withSize (room->getWidth(), room->getHeight());

    if (auto* limits = getConstrainer())
        limits->setBoundsForComponent (this, bounds, false, false, false, false);
    else
        setBounds (bounds);
}

void AudioPluginAudioProcessorEditor::ShowFallback()
{
    if (fallback != nullptr)
        return;

    webView.reset();
    fallback = std::make_unique<FallbackView> ([this] { browserRelay.OpenPageInBrowser(); });
    addAndMakeVisible (*fallback);
    resized();
}

std::optional<WebBridge::Resource>
AudioPluginAudioProcessorEditor::serveResource (const juce::String& url) const
{
    if (url == "/visualiser.bin")
        return visualiserRelay.visualiserResource();

    if (url == "/capture_visualiser.bin")
        return captureRelay.captureVisualiserResource();

    if (url.startsWith ("/web_vessa_image"))
    {
        const auto ids = PageResources::parseWebVessaImagePath (url);
        return ids ? webVessasRelay.imageResource (ids->originKey, ids->vessaId, ids->imageId) : std::nullopt;
    }

    return PageResources::servePageFile (PageResources::Archive::Embedded(), url);
}

juce::String AudioPluginAudioProcessorEditor::mimeTypeForExtension (const juce::String& extension)
{
    return PageResources::mimeTypeForExtension (extension);
}

std::vector<std::byte> AudioPluginAudioProcessorEditor::readPageFile (const juce::String& name)
{
    return PageResources::readPageFile (PageResources::Archive::Embedded(), name);
}
