#include "editor/WebVessasRelay.h"

#include "editor/NativeArguments.h"

WebVessasRelay::WebVessasRelay (WebBridge& bridgeToUse, LoadController& loadController,
                                const WebVessaCache& cacheToUse, ContentServers contentServersToUse)
    : bridge (bridgeToUse)
    , cache (cacheToUse)
    , contentServers (std::move (contentServersToUse))
{
    cachedWebVessaConnection = loadController.cachedWebVessaUpdated.connect (
        [this] (const VessaMetadata& vessa) {
            bridge.emitEventIfBrowserIsVisible ("on_cached_web_vessa_updated", NativeArguments::Text (vessa));
        });
}

WebVessasRelay::~WebVessasRelay() = default;

WebBridge::Options WebVessasRelay::buildOptions (const WebBridge::Options& options)
{
    using Completion = WebBridge::NativeFunctionCompletion;

    return options
        .withNativeFunction ("get_cached_web_vessa_native",
                             [this] (const juce::Array<juce::var>& arguments, const Completion& complete)
                             {
                                 const auto vessaId = NativeArguments::Json (arguments).get<std::string>();
                                 complete (NativeArguments::Text (
                                     VessaMetadataOptional { cache.GetCachedWebVessa (vessaId) }));
                             })
        .withNativeFunction ("get_cached_web_vessas_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (NativeArguments::Text (cache.GetCachedWebVessas())); })
        .withNativeFunction ("get_content_servers_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (NativeArguments::Text (ContentServersJson (contentServers))); });
}

nlohmann::json WebVessasRelay::ContentServersJson (const ContentServers& servers)
{
    return { { "api", servers.api.toStdString() },
             { "images", servers.images.toStdString() },
             { "profiles", servers.profiles.toStdString() },
             { "irs", servers.irs.toStdString() } };
}

std::optional<WebBridge::Resource> WebVessasRelay::imageResource (const juce::String& vessaId,
                                                                  const juce::String& imageId) const
{
    const auto file = cache.GetCachedWebVessaImage (vessaId.toStdString(), imageId.toStdString());

    if (!file.has_value() || *file == juce::File() || !file->existsAsFile())
        return std::nullopt;

    juce::FileInputStream input (*file);

    if (!input.openedOk())
        return std::nullopt;

    juce::MemoryBlock bytes;
    input.readIntoMemoryBlock (bytes);
    const auto* data = static_cast<const std::byte*> (bytes.getData());
    return WebBridge::Resource { { data, data + bytes.getSize() }, "image/jpeg" };
}
