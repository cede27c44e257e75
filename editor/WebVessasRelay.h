#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "library/LoadController.h"
#include "library/PreferencesController.h"
#include "library/WebVessaCache.h"

#include <boost/signals2.hpp>

#include <optional>

/** Hands the page what the web-vessa cache holds, and which catalogue is in force.

    Functions: `get_cached_web_vessa_native` (a JSON string, the vessa's id, looked up in the
    catalogue in force; answers {"vessaMetadata":...} or {} when it is not cached),
    `get_cached_web_vessas_native` (every cached record, each with its "origin" unless cached
    before origins were kept), `get_content_servers_native` (ContentServersJson), and
    `set_catalogue_native` (a JSON string: the user's catalogue address, "" to clear it; answers
    ContentServersJson, or {"error": sentence} when the address is not an http or https origin or
    the preferences could not be written).

    Event: `on_cached_web_vessa_updated` with the record just cached, and
    `on_content_servers_updated_native` (ContentServersJson) to every page whenever the catalogue
    changes, here or in another instance of this process. imageResource serves cached images to
    the page. Message thread. */
class WebVessasRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    WebVessasRelay (WebBridge& bridge, LoadController& loadController, const WebVessaCache& cache,
                    PreferencesController& preferencesController);
    ~WebVessasRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    /** A cached image as "image/jpeg", whatever it holds; nothing when the ids do not name a cached
        image (an id that is not one plain name never does, so nothing outside the cache is read).
        `originKey` names the catalogue's cache folder; empty for vessas of unknown origin. */
    std::optional<WebBridge::Resource> imageResource (const juce::String& originKey,
                                                      const juce::String& vessaId,
                                                      const juce::String& imageId) const;

    /** {"api","images","irs","profiles"}: the base URLs in force without a trailing "/", all empty
        while no catalogue is chosen; and "catalogue": the user's address, "" when none is set. */
    static nlohmann::json ContentServersJson (const ContentServers& servers,
                                              const std::optional<CatalogueAddress>& catalogue);

private:
    nlohmann::json ServersPayload() const;
    nlohmann::json SetCatalogue (const std::string& text);

    boost::signals2::scoped_connection cachedWebVessaConnection;
    boost::signals2::scoped_connection catalogueConnection;
    WebBridge& bridge;
    const WebVessaCache& cache;
    PreferencesController& preferencesController;
};
