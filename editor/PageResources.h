#pragma once

#include "editor/WebBridge.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The page's files, read from a zip archive held in memory whose entries sit below "dist/".

    The archive is opened afresh for every request and nothing is cached: it is read-only, so
    requests share no state and may come from any thread. */
namespace PageResources
{
struct Archive
{
    const void* data = nullptr;
    std::size_t size = 0;

    /** The page built with the plug-in. */
    static Archive Embedded();
};

/** The MIME type of an extension given with its dot; the lookup ignores case; "" when unknown. */
juce::String mimeTypeForExtension (const juce::String& extension);

/** The bytes of entry "dist/" + name, matched exactly; empty when there is no such entry. */
std::vector<std::byte> readPageFile (const Archive& archive, const juce::String& name);

/** Serves a page file for a request path: "/" is "index.html", any other path names the entry
    after its first "/". Not found for a missing or empty entry. */
std::optional<WebBridge::Resource> servePageFile (const Archive& archive, const juce::String& url);

/** Names a cached web vessa's image: the cache folder of its catalogue (empty for a vessa of
    unknown origin), the vessa's id and the image's. */
struct WebVessaImageIds
{
    juce::String originKey;
    juce::String vessaId;
    juce::String imageId;

    bool operator== (const WebVessaImageIds& other) const
    {
        return originKey == other.originKey && vessaId == other.vessaId && imageId == other.imageId;
    }
};

/** The ids of a "/web_vessa_image/<originKey>/<vessaId>/<imageId>" path, or of the older
    "/web_vessa_image/<vessaId>/<imageId>" (one trailing "/" allowed), or nothing for any other
    shape. */
std::optional<WebVessaImageIds> parseWebVessaImagePath (const juce::String& url);
} // namespace PageResources
