#pragma once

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
    metadata file listing what is cached.

        root / vessaId / vessaId.json                      the cached record; its irs are the cached IRs
        root / vessaId / images / imageId.jpeg             one file per cached image
        root / vessaId / relativePath / positionMap entry  the files of a cached IR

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
    /** `root` is the cache folder. The base URLs have no trailing "/"; an image is downloaded from
        imageServerUrl/<vessaId>/<imageId>.jpeg, an IR's file from
        irServerUrl/<vessaId>/<irId>/<file named in its position map>. */
    WebVessaCache (juce::File root, juce::String imageServerUrl, juce::String irServerUrl,
                   DownloadLimits limits = {});
    ~WebVessaCache();

    WebVessaCache (const WebVessaCache&) = delete;
    WebVessaCache& operator= (const WebVessaCache&) = delete;

    /** Caches what `selection` needs and returns its vessa's metadata as received, or nothing when
        the vessa has no id, lists more images than allowed, a name in it is not safe, a download
        cannot be started, fails, passes a limit or stalls, a file is not what it claims to be, or
        `shouldCancel` answers true (it is asked at every poll). */
    std::optional<VessaMetadata> CacheWebVessa (const IrSelection& selection,
                                                const std::function<bool()>& shouldCancel = {}) const;

    /** Takes the selection's IR out of its vessa's cached record, so that the next caching fetches
        its files again: for a cached IR whose files no longer read. The files stay until replaced. */
    void ForgetCachedIr (const IrSelection& selection) const;

    /** Every readable cached record, in the order found. */
    std::vector<VessaMetadata> GetCachedWebVessas() const;
    std::optional<VessaMetadata> GetCachedWebVessa (const std::string& vessaId) const;
    /** The cached image file, when something exists at its place. */
    std::optional<juce::File> GetCachedWebVessaImage (const std::string& vessaId,
                                                      const std::string& imageId) const;

    /** The folder that holds a vessa's cached files, or nothing when the id is not one plain name. */
    std::optional<juce::File> GetVessaFolder (const std::string& vessaId) const;

    const juce::File& GetRoot() const noexcept { return root; }
    const juce::String& GetImageServerUrl() const noexcept { return imageServerUrl; }
    const juce::String& GetIrServerUrl() const noexcept { return irServerUrl; }

private:
    struct Download
    {
        juce::URL url;
        juce::File staged;
        juce::File destination;
        bool isImage = false;
    };

    std::optional<juce::File> MetadataFile (const std::string& vessaId) const;
    static VessaMetadata ReadRecordOrEmpty (const juce::File& metadataFile);
    /** What is missing from the cache, or nothing when a name in the selection is not safe. */
    std::optional<std::vector<Download>> PlanDownloads (const IrSelection& selection,
                                                        const VessaMetadata& cached, bool irCached) const;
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
    const juce::String imageServerUrl;
    const juce::String irServerUrl;
    const DownloadLimits limits;
    /** Loads of the same vessa may finish together: each adds its IR to the record as it is then. */
    mutable std::mutex commitLock;
    /** Made at the first download, so that an instance that never fetches starts no threads. */
    mutable std::mutex poolLock;
    mutable std::unique_ptr<juce::ThreadPool> pool;
};
