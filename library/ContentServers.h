#pragma once

#include "library/CatalogueAddress.h"

#include <juce_core/juce_core.h>

#include <optional>

/** Where a catalogue's content lives: four base URLs without a trailing "/". All four are empty
    while no catalogue is chosen.

    - api: the catalogue, which the page searches itself; it ends in "/api".
    - images: vessa images, which the web-vessa cache downloads as images/<vessaId>/<imageId>.jpeg.
    - profiles: uploaders' pictures, which the page shows as profiles/<userId>.jpeg.
    - irs: IR files, which the cache downloads as irs/<vessaId>/<irId>/<file of the IR's position map>.

    A user gives one origin and the four follow from it (AtOrigin); a packager may give four
    addresses of their own. Either way the catalogue is known by the origin of its api: vessas
    cached from it are filed under that origin. */
struct ContentServers
{
    juce::String api;
    juce::String images;
    juce::String profiles;
    juce::String irs;

    /** All four below one origin: origin + "/api", "/images", "/profiles" and "/irs". */
    static ContentServers AtOrigin (const juce::String& origin);
    static ContentServers AtOrigin (const CatalogueAddress& address);

    /** The origin of the api, which names the catalogue; nothing while none is chosen. */
    std::optional<CatalogueAddress> GetCatalogue() const;

    bool operator== (const ContentServers& other) const
    {
        return api == other.api && images == other.images && profiles == other.profiles && irs == other.irs;
    }
    bool operator!= (const ContentServers& other) const { return !(*this == other); }
};
