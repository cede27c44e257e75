#pragma once

#include "library/VessaMetadata.h"

#include <juce_core/juce_core.h>

#include <functional>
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
    and moved into place only when every download succeeded, and the record is written last. A
    failed, cancelled or timed-out caching leaves the cache exactly as it was.

    Threads: CacheWebVessa blocks its caller (the loading worker) while the downloads run on their
    own threads; the lookups run wherever the page's requests are answered. Instances share nothing
    in memory, only the files. */
class WebVessaCache
{
public:
    static constexpr int defaultTimeoutMilliseconds = 30000;
    static constexpr int pollIntervalMilliseconds = 200;

    /** `root` is the cache folder. The base URLs have no trailing "/"; an image is downloaded from
        imageServerUrl/<vessaId>/<imageId>.jpeg, an IR's file from
        irServerUrl/<vessaId>/<irId>/<file named in its position map>. */
    WebVessaCache (juce::File root, juce::String imageServerUrl, juce::String irServerUrl,
                   int timeoutMilliseconds = defaultTimeoutMilliseconds);

    /** Caches what `selection` needs and returns its vessa's metadata as received, or nothing when
        the vessa has no id, a name in it is not safe, a download cannot be started, fails, or is
        still running when the time limit passes, or `shouldCancel` answers true (it is asked at
        every poll). */
    std::optional<VessaMetadata> CacheWebVessa (const IrSelection& selection,
                                                const std::function<bool()>& shouldCancel = {}) const;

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
    };

    std::optional<juce::File> MetadataFile (const std::string& vessaId) const;
    static VessaMetadata ReadRecordOrEmpty (const juce::File& metadataFile);
    /** What is missing from the cache, or nothing when a name in the selection is not safe. */
    std::optional<std::vector<Download>> PlanDownloads (const IrSelection& selection,
                                                        const VessaMetadata& cached, bool irCached) const;
    /** Downloads into the staging folder; false on any failure, cancellation or time-out. */
    bool Fetch (std::vector<Download>& downloads, const juce::File& stagingFolder,
                const std::function<bool()>& shouldCancel) const;
    /** Moves the staged files into place and writes the record last. */
    std::optional<VessaMetadata> Commit (const IrSelection& selection, const std::vector<Download>& downloads,
                                         const juce::File& metadataFile) const;

    const juce::File root;
    const juce::String imageServerUrl;
    const juce::String irServerUrl;
    const int timeoutMilliseconds;
    /** Loads of the same vessa may finish together: each adds its IR to the record as it is then. */
    mutable std::mutex commitLock;
};
