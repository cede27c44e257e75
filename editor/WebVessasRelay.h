#pragma once

#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "library/LoadController.h"
#include "library/WebVessaCache.h"
#include "plugin/PluginSettings.h"

#include <boost/signals2.hpp>

#include <optional>

/** Hands the page what the web-vessa cache holds, and where the content service is.

    Functions: `get_cached_web_vessa_native` (a JSON string, the vessa's id; answers
    {"vessaMetadata":...} or {} when it is not cached), `get_cached_web_vessas_native` (every
    cached record), `get_content_servers_native` ({"api","images","irs","profiles"}, the base URLs
    without a trailing "/"). Event: `on_cached_web_vessa_updated` with the record just cached.
    imageResource serves cached images to the page. Message thread. */
class WebVessasRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    WebVessasRelay (WebBridge& bridge, LoadController& loadController, const WebVessaCache& cache,
                    ContentServers contentServers);
    ~WebVessasRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    /** A cached image as "image/jpeg", whatever it holds; nothing when the ids do not name a cached
        image (an id that is not one plain name never does, so nothing outside the cache is read). */
    std::optional<WebBridge::Resource> imageResource (const juce::String& vessaId,
                                                      const juce::String& imageId) const;

    /** The payload of get_content_servers_native. */
    static nlohmann::json ContentServersJson (const ContentServers& servers);

private:
    boost::signals2::scoped_connection cachedWebVessaConnection;
    WebBridge& bridge;
    const WebVessaCache& cache;
    const ContentServers contentServers;
};
