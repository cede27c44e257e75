/*
 * Gives the page the web-vessa cache and the catalogue choice. buildOptions registers four native
 * functions, each of which answers through its completion before returning. The constructor's two
 * signal connections push events when a vessa is cached or the catalogue changes, and
 * imageResource reads cached image files for serving. Catalogue text from the page is parsed into
 * a CatalogueAddress and written through the preferences controller. Both the reply and the
 * catalogueChanged event are built by ServersPayload, so they carry the same JSON shape.
 */
#include "editor/WebVessasRelay.h"

#include "editor/NativeArguments.h"

WebVessasRelay::WebVessasRelay (WebBridge& bridgeToUse, LoadController& loadController,
                                const WebVessaCache& cacheToUse,
                                PreferencesController& preferencesControllerToUse)
    : bridge (bridgeToUse)
    , cache (cacheToUse)
    , preferencesController (preferencesControllerToUse)
{
    // Both connections are scoped, so the lambdas that capture this stop firing once the relay is
    // destroyed.
    cachedWebVessaConnection = loadController.cachedWebVessaUpdated.connect (
        [this] (const VessaMetadata& vessa) {
            bridge.emitEventIfBrowserIsVisible ("on_cached_web_vessa_updated", NativeArguments::Text (vessa));
        });
    // Every page hears it, the one that made the change too: its answer and the event agree.
    catalogueConnection = preferencesController.catalogueChanged.connect (
        [this]
        {
            bridge.emitEventIfBrowserIsVisible ("on_content_servers_updated_native",
                                                NativeArguments::Text (ServersPayload()));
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
                                 // The only argument is JSON text that must hold a string;
                                 // get<std::string> throws nlohmann's type_error for anything
                                 // else, such as a number.
                                 const auto vessaId = NativeArguments::Json (arguments).get<std::string>();
                                 const auto catalogue =
                                     preferencesController.GetContentServers().GetCatalogue();
                                 // With no catalogue chosen, the lookup is still made, with no
                                 // origin instead of failing.
                                 const auto origin = catalogue.has_value()
                                                         ? std::optional<std::string> (catalogue->GetOrigin())
                                                         : std::nullopt;
                                 // The optional wrapper lets a vessa that is not cached answer
                                 // with an empty object instead of failing.
                                 complete (NativeArguments::Text (
                                     VessaMetadataOptional { cache.GetCachedWebVessa (vessaId, origin) }));
                             })
        .withNativeFunction ("get_cached_web_vessas_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (NativeArguments::Text (cache.GetCachedWebVessas())); })
        .withNativeFunction ("get_content_servers_native",
                             [this] (const juce::Array<juce::var>&, const Completion& complete)
                             { complete (NativeArguments::Text (ServersPayload())); })
        .withNativeFunction ("set_catalogue_native",
                             [this] (const juce::Array<juce::var>& arguments, const Completion& complete)
                             {
                                 // The argument is JSON text holding a string, read the same way
                                 // as the vessa id above.
                                 const auto text = NativeArguments::Json (arguments).get<std::string>();
                                 complete (NativeArguments::Text (SetCatalogue (text)));
                             });
}

nlohmann::json WebVessasRelay::SetCatalogue (const std::string& text)
{
    std::optional<CatalogueAddress> address;

    if (text.find_first_not_of (" \t\r\n") != std::string::npos)
    {
        address = CatalogueAddress::Parse (text);

        if (!address.has_value())
            return { { "error",
                       "That is not a catalogue address. Give its http or https address with "
                       "no path, such as http://192.168.1.20:8080 or https://vessas.example.org." } };
    }

    // If the write fails, the answer is an error instead of the servers, and the catalogue in
    // force stays as it was.
    if (!preferencesController.SetCatalogue (address))
        return { { "error",
                   "The preferences file could not be written, so the catalogue was not changed." } };

    // On success the caller's answer is the new servers payload, the same shape the
    // catalogueChanged event sends to every page.
    return ServersPayload();
}

nlohmann::json WebVessasRelay::ServersPayload() const
{
    // The catalogue is taken from the controller separately from the servers, so the payload
    // reports the user's address even while the servers are empty.
    return ContentServersJson (preferencesController.GetContentServers(),
                               preferencesController.GetCatalogue());
}

nlohmann::json WebVessasRelay::ContentServersJson (const ContentServers& servers,
                                                   const std::optional<CatalogueAddress>& catalogue)
{
    // "catalogue" is "" rather than null when none is set, so the page always finds a string.
    return { { "api", servers.api.toStdString() },
             { "images", servers.images.toStdString() },
             { "profiles", servers.profiles.toStdString() },
             { "irs", servers.irs.toStdString() },
             { "catalogue", catalogue.has_value() ? catalogue->GetOrigin() : std::string() } };
}

std::optional<WebBridge::Resource> WebVessasRelay::imageResource (const juce::String& originKey,
                                                                  const juce::String& vessaId,
                                                                  const juce::String& imageId) const
{
    const auto file =
        cache.GetCachedWebVessaImage (originKey.toStdString(), vessaId.toStdString(), imageId.toStdString());

    // A missing record, an empty File and a path that is no longer a regular file all count as not
    // found.
    if (!file.has_value() || *file == juce::File() || !file->existsAsFile())
        return std::nullopt;

    juce::FileInputStream input (*file);

    if (!input.openedOk())
        return std::nullopt;

    // The whole file is read into memory, then copied into the resource's byte vector.
    juce::MemoryBlock bytes;
    input.readIntoMemoryBlock (bytes);
    const auto* data = static_cast<const std::byte*> (bytes.getData());
    return WebBridge::Resource { { data, data + bytes.getSize() }, "image/jpeg" };
}
