#pragma once

#include "library/ContentServers.h"
#include "library/DownloadLimits.h"
#include "library/VessaMetadata.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** The local cache of web vessas: what a selection of a web vessa needs (the vessa's images, the
    chosen IR's files) is downloaded from the content servers into one folder per vessa, with a
    metadata file listing what is cached. Two catalogues may use the same vessa id, so each
    catalogue's vessas live below a folder named after its origin (CatalogueAddress::GetCacheKey):

        root / originKey / vessaId / vessaId.json                      the record; its irs are the cached IRs
        root / originKey / vessaId / images / imageId.jpeg             one file per cached image
        root / originKey / vessaId / relativePath / positionMap entry  the files of a cached IR

    Vessas cached before origins were kept sit at root / vessaId / and have no origin ("origin
    unknown"); they stay listed and loadable.

    A vessa is downloaded only from the catalogue it came from, and only while that catalogue is the
    one in force (the servers are asked for at each caching, so a change of catalogue applies to the
    next load). A vessa of another catalogue, or of unknown origin, is served from what is cached of
    it and never fetched: the catalogue in force may hold a different vessa under the same id.

    Every identifier and file name in a selection comes from the page and, through it, from a
    server: each must be one plain name (an IR's relativePath a path that stays inside the vessa's
    folder) before it becomes part of a path or a URL, where it is escaped. A selection that breaks
    this rule is refused before anything is written.

    A caching is all or nothing: files are downloaded into a staging folder inside the cache root
    and moved into place only when every download succeeded and every file is what it claims to be
    (each IR file read by the IR reader, each image a JPEG), and the record is written last. A
    failed, refused or cancelled caching leaves the cache exactly as it was, so a broken download is
    never taken for a cached file. The downloads are bounded by DownloadLimits: sizes, how many run
    at once (one pool per cache), how long one may stay silent.

    Threads: CacheWebVessa blocks its caller (the loading worker) while the downloads run on the
    cache's pool; the lookups run wherever the page's requests are answered. Instances share nothing
    in memory, only the files. */
class WebVessaCache
{
public:
    /** The servers in force; asked at each caching, from the loading thread. */
    using ServersProvider = std::function<ContentServers()>;

    /** `root` is the cache folder. An image is downloaded from
        <images>/<vessaId>/<imageId>.jpeg, an IR's file from
        <irs>/<vessaId>/<irId>/<file named in its position map>. */
    WebVessaCache (juce::File root, ServersProvider servers, DownloadLimits limits = {});
    /** Fixed servers (tests, benchmarks); the catalogue is named by the image server's origin. */
    WebVessaCache (juce::File root, const juce::String& imageServerUrl, const juce::String& irServerUrl,
                   DownloadLimits limits = {});
    ~WebVessaCache();

    WebVessaCache (const WebVessaCache&) = delete;
    WebVessaCache& operator= (const WebVessaCache&) = delete;

    /** Caches what `selection` needs and returns its vessa's metadata as received, or nothing when
        the vessa has no id, lists more images than allowed, a name in it is not safe, a download
        cannot be started, fails, passes a limit or stalls, a file is not what it claims to be, or
        `shouldCancel` answers true (it is asked at every poll). A vessa that may not be fetched
        (another catalogue's, or of unknown origin) returns its cached record when the IR is
        cached, and nothing otherwise. */
    std::optional<VessaMetadata> CacheWebVessa (const IrSelection& selection,
                                                const std::function<bool()>& shouldCancel = {}) const;

    /** Takes the selection's IR out of its vessa's cached record, so that the next caching fetches
        its files again: for a cached IR whose files no longer read. The files stay until replaced. */
    void ForgetCachedIr (const IrSelection& selection) const;

    /** Every readable cached record of every catalogue, each with its origin (none for the old
        layout), in the order found. */
    std::vector<VessaMetadata> GetCachedWebVessas() const;
    /** The cached record of a vessa of `origin` (nothing: of unknown origin). */
    std::optional<VessaMetadata> GetCachedWebVessa (const std::string& vessaId,
                                                    const std::optional<std::string>& origin) const;
    /** The cached image file, when something exists at its place; `originKey` names the
        catalogue's folder (empty: the old layout). */
    std::optional<juce::File> GetCachedWebVessaImage (const std::string& originKey,
                                                      const std::string& vessaId,
                                                      const std::string& imageId) const;

    /** The folder that holds a vessa's cached files (by its id and origin), or nothing when the id
        is not one plain name or the origin is not an http(s) origin. */
    std::optional<juce::File> GetVessaFolder (const VessaMetadata& vessa) const;

    const juce::File& GetRoot() const noexcept { return root; }
    ContentServers GetServers() const;

private:
    struct Download
    {
        juce::URL url;
        juce::File staged;
        juce::File destination;
        bool isImage = false;
    };

    std::optional<juce::File> MetadataFile (const VessaMetadata& vessa) const;
    /** The folder of a catalogue's vessas, or of the old layout for nothing. */
    std::optional<juce::File> OriginFolder (const std::optional<std::string>& origin) const;
    static VessaMetadata ReadRecordOrEmpty (const juce::File& metadataFile);
    /** What is missing from the cache, or nothing when a name in the selection is not safe. */
    std::optional<std::vector<Download>> PlanDownloads (const IrSelection& selection,
                                                        const VessaMetadata& cached, bool irCached,
                                                        const ContentServers& servers) const;
    /** Downloads into the staging folder; false on any failure, refusal or cancellation. */
    bool Fetch (std::vector<Download>& downloads, const juce::File& stagingFolder,
                const std::function<bool()>& shouldCancel) const;
    /** Whether every staged file is what it claims to be. */
    bool Verify (const std::vector<Download>& downloads) const;
    juce::ThreadPool& GetPool() const;
    /** Moves the staged files into place and writes the record last. */
    std::optional<VessaMetadata> Commit (const IrSelection& selection, const std::vector<Download>& downloads,
                                         const juce::File& metadataFile) const;

    const juce::File root;
    const ServersProvider servers;
    const DownloadLimits limits;
    /** Loads of the same vessa may finish together: each adds its IR to the record as it is then. */
    mutable std::mutex commitLock;
    /** Made at the first download, so that an instance that never fetches starts no threads. */
    mutable std::mutex poolLock;
    mutable std::unique_ptr<juce::ThreadPool> pool;
};
