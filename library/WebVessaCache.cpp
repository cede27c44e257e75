/*
 * Keeps a per-origin folder cache of web vessas on disk and answers lookups from it. CacheWebVessa
 * reads the vessa's record and decides whether it may fetch. PlanDownloads lists only what is
 * missing, Fetch runs those downloads on the shared pool into a staging folder, Verify checks
 * every staged file, and Commit moves them into place and rewrites the record under commitLock.
 * ForgetCachedIr takes the same lock to edit the record. The read-only lookups walk the same
 * folder layout without locking.
 */
#include "library/WebVessaCache.h"

#include "foundation/ContainedPath.h"
#include "ir/IrReader.h"
#include "library/FileDownload.h"

#include <algorithm>
#include <memory>

namespace
{
juce::String Utf8 (const std::string& text)
{
    // Decodes the std::string as UTF-8, so identifiers with multibyte characters keep their
    // characters in paths and URLs.
    return juce::String::fromUTF8 (text.c_str());
}

/** One path segment of a download address, escaped so that no character of it can act as syntax. */
juce::String Segment (const std::string& name)
{
    // The false asks for escaping as a path part rather than as a query parameter, so a '/' or '?'
    // inside a name cannot split the address.
    return juce::URL::addEscapeChars (Utf8 (name), false);
}

/** A whole JPEG: its start-of-image marker first and its end-of-image marker last (trailing zero
    or line-end padding aside), so a body cut short or a page sent in its place is not kept. */
bool IsJpeg (const juce::File& file, juce::int64 maximumBytes)
{
    const auto size = file.getSize();

    // The size limit is checked before the file is loaded into memory. Fewer than 4 bytes cannot
    // hold both markers, and the later trimming relies on at least 4.
    if (size < 4 || size > maximumBytes)
        return false;

    juce::MemoryBlock data;

    if (!file.loadFileAsData (data))
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    auto end = data.getSize();

    // Trailing padding is trimmed but never below 4 bytes, so bytes[end - 2] stays in range. For
    // example, a body ending FF D9 0A 00 trims to end at FF D9.
    while (end > 4 && (bytes[end - 1] == 0 || bytes[end - 1] == '\n' || bytes[end - 1] == '\r'))
        --end;

    return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF && bytes[end - 2] == 0xFF
           && bytes[end - 1] == 0xD9;
}

/** "scheme://host[:port]" of an address, or an empty string. */
juce::String OriginOfUrl (const juce::String& url)
{
    const auto start = url.indexOf ("://");

    if (start < 0)
        return {};

    const auto end = url.indexOfChar (start + 3, '/');
    return end < 0 ? url : url.substring (0, end);
}

/** Removes the staging folder however the caching ends. */
struct StagingFolder
{
    // Deleting the copy operations keeps a single owner, so the folder is deleted exactly once.
    explicit StagingFolder (juce::File folderToUse)
        : folder (std::move (folderToUse))
    {
    }

    ~StagingFolder() { folder.deleteRecursively(); }

    StagingFolder (const StagingFolder&) = delete;
    StagingFolder& operator= (const StagingFolder&) = delete;

    const juce::File folder;
};
} // namespace

WebVessaCache::WebVessaCache (juce::File rootToUse, ServersProvider serversToUse, DownloadLimits limitsToUse)
    : root (std::move (rootToUse))
    , servers (std::move (serversToUse))
    , limits (limitsToUse)
{
}

WebVessaCache::WebVessaCache (juce::File rootToUse, const juce::String& imageServerUrl,
                              const juce::String& irServerUrl, DownloadLimits limitsToUse)
    : WebVessaCache (
        std::move (rootToUse),
        [fixed = ContentServers { OriginOfUrl (imageServerUrl) + "/api", imageServerUrl, {}, irServerUrl }]
        { return fixed; },
        limitsToUse)
{
}

ContentServers WebVessaCache::GetServers() const
{
    // With no provider, default-constructed servers are used, and their catalogue is what
    // CacheWebVessa then compares against.
    return servers ? servers() : ContentServers {};
}

// Every download has left the pool by the time CacheWebVessa returns.
WebVessaCache::~WebVessaCache() = default;

juce::ThreadPool& WebVessaCache::GetPool() const
{
    // The lock makes two threads that fetch at once share one pool instead of each creating one.
    const std::lock_guard<std::mutex> lock (poolLock);

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (juce::jmax (1, limits.maximumConcurrentDownloads));

    return *pool;
}

std::optional<juce::File> WebVessaCache::OriginFolder (const std::optional<std::string>& origin) const
{
    // No origin means the old layout, whose vessa folders sit directly in root.
    if (!origin.has_value())
        return root;

    const auto address = CatalogueAddress::Parse (*origin);

    if (!address.has_value())
        return std::nullopt;

    // JoinPlainName refuses a key that is not one plain name, so an odd cache key cannot climb out
    // of root.
    return JoinPlainName (root, address->GetCacheKey());
}

std::optional<juce::File> WebVessaCache::GetVessaFolder (const VessaMetadata& vessa) const
{
    const auto originFolder = OriginFolder (vessa.origin);

    // Both the origin and the id must resolve; an unparsable origin makes the vessa uncachable
    // rather than falling back to root.
    if (!originFolder.has_value() || !vessa.vessaId.has_value())
        return std::nullopt;

    return JoinPlainName (*originFolder, *vessa.vessaId);
}

std::optional<juce::File> WebVessaCache::MetadataFile (const VessaMetadata& vessa) const
{
    const auto folder = GetVessaFolder (vessa);

    if (!folder.has_value())
        return std::nullopt;

    // The record is named after its folder, e.g. vessa "v1" gives v1/v1.json. GetCachedWebVessas
    // finds records by this same rule.
    return JoinPlainName (*folder, *vessa.vessaId + ".json");
}

std::optional<VessaMetadata> WebVessaCache::CacheWebVessa (const IrSelection& selection,
                                                           const std::function<bool()>& shouldCancel) const
{
    const auto& vessa = selection.vessa;

    if (!vessa.vessaId.has_value())
        return std::nullopt;

    const auto metadataFile = MetadataFile (vessa);

    if (!metadataFile.has_value())
        return std::nullopt;

    auto cached = ReadRecordOrEmpty (*metadataFile);
    // The IR counts as cached only if an equal IR is listed in the record, not if its files merely
    // exist.
    const auto irCached = std::find (cached.irs.begin(), cached.irs.end(), selection.ir) != cached.irs.end();
    const auto inForce = GetServers();
    const auto catalogue = inForce.GetCatalogue();
    const auto origin = vessa.origin.has_value() ? CatalogueAddress::Parse (*vessa.origin)
                                                 : std::optional<CatalogueAddress>();

    // Only the catalogue a vessa came from may complete it, and only while it is the one in force.
    if (!origin.has_value() || !catalogue.has_value() || *origin != *catalogue)
    {
        if (!irCached)
            return std::nullopt;

        // The record is served as cached, labelled with the origin the request named.
        cached.origin = vessa.origin;
        return cached;
    }

    auto downloads = PlanDownloads (selection, cached, irCached, inForce);

    if (!downloads.has_value())
        return std::nullopt;

    // Nothing missing and the IR already listed means there is nothing to write. If nothing is
    // missing but the IR is not listed (e.g. it has no position map), the flow still goes on to
    // Commit so the record gains the IR.
    if (downloads->empty() && irCached)
        return vessa;

    // The staging folder lives inside root, so root must exist first.
    if (!root.createDirectory())
        return std::nullopt;

    // A unique dot-prefixed name keeps concurrent cachings apart and is skipped by
    // GetCachedWebVessas. The guard deletes it on every return, after Commit has moved the files
    // out.
    const StagingFolder staging (root.getChildFile (".download-" + juce::Uuid().toString()));

    // All files are fetched, then all verified, and only then committed; any failure returns
    // before anything enters the cache.
    if (!staging.folder.createDirectory() || !Fetch (*downloads, staging.folder, shouldCancel)
        || !Verify (*downloads))
        return std::nullopt;

    return Commit (selection, *downloads, *metadataFile);
}

VessaMetadata WebVessaCache::ReadRecordOrEmpty (const juce::File& metadataFile)
{
    try
    {
        return ReadVessaMetadata (metadataFile);
    }
    catch (const std::exception&)
    {
        // An unreadable record counts as an empty cache: everything is fetched and it is rewritten.
        return {};
    }
}

std::optional<std::vector<WebVessaCache::Download>>
WebVessaCache::PlanDownloads (const IrSelection& selection, const VessaMetadata& cached, bool irCached,
                              const ContentServers& inForce) const
{
    const auto& vessa = selection.vessa;
    const auto& ir = selection.ir;
    const auto& vessaId = *vessa.vessaId;
    // The dereference is safe only because CacheWebVessa already obtained MetadataFile, which
    // needs GetVessaFolder to succeed.
    const auto vessaFolder = *GetVessaFolder (vessa);

    // A negative limit counts as zero, so with a limit of -1 a vessa listing even one image is
    // refused.
    if (vessa.images.size() > static_cast<size_t> (juce::jmax (0, limits.maximumImagesPerVessa)))
        return std::nullopt;

    std::vector<std::string> missingImages;

    for (const auto& image : vessa.images)
    {
        const auto isId = [&image] (const auto& other)
        {
            return other.imageId == image.imageId;
        };
        const auto alreadyMissing =
            std::find (missingImages.begin(), missingImages.end(), image.imageId) != missingImages.end();

        // Skips ids already cached or already listed. For images a, b, a with b cached, only a is
        // planned.
        if (!alreadyMissing && std::none_of (cached.images.begin(), cached.images.end(), isId))
            missingImages.push_back (image.imageId);
    }

    // Every name is checked before anything is written or requested.
    std::vector<Download> downloads;
    const auto imagesFolder = vessaFolder.getChildFile ("images");

    for (const auto& imageId : missingImages)
    {
        const auto destination = JoinPlainName (imagesFolder, imageId + ".jpeg");

        // The bare id is checked too, not only the joined file name, because the id alone becomes
        // a URL segment.
        if (!IsPlainName (imageId) || !destination.has_value())
            return std::nullopt;

        // The image URL is <images>/<vessaId>/<imageId>.jpeg with every segment escaped; the
        // staged file is filled in by Fetch.
        downloads.push_back (
            { juce::URL (inForce.images + "/" + Segment (vessaId) + "/" + Segment (imageId + ".jpeg")),
              {},
              *destination,
              true });
    }

    // A cached IR, or one with no position map, needs only the missing images.
    if (irCached || !ir.positionMap.has_value())
        return downloads;

    // relativePath may hold several segments but must stay inside the vessa's folder.
    const auto irFolder = JoinContainedPath (vessaFolder, ir.relativePath);

    if (!irFolder.has_value() || !ir.irId.has_value() || !IsPlainName (*ir.irId))
        return std::nullopt;

    // Up to three files, one per position entry; absent entries are skipped, and these downloads
    // keep isImage false.
    for (const auto* entry : { &ir.positionMap->centre, &ir.positionMap->left, &ir.positionMap->right })
    {
        if (!entry->has_value())
            continue;

        const auto destination = JoinPlainName (*irFolder, **entry);

        if (!destination.has_value())
            return std::nullopt;

        downloads.push_back ({ juce::URL (inForce.irs + "/" + Segment (vessaId) + "/" + Segment (*ir.irId)
                                          + "/" + Segment (**entry)),
                               {},
                               *destination });
    }

    return downloads;
}

bool WebVessaCache::Fetch (std::vector<Download>& downloads, const juce::File& stagingFolder,
                           const std::function<bool()>& shouldCancel) const
{
    // Passed to every download of this call through options.budget, with maximumLoadBytes as its
    // total.
    FileDownload::Budget budget (limits.maximumLoadBytes);
    auto& downloadPool = GetPool();
    // Declared after the budget: destroying the tasks cancels them and waits until they are gone.
    std::vector<std::unique_ptr<FileDownload>> tasks;

    for (size_t index = 0; index < downloads.size(); ++index)
    {
        auto& download = downloads[index];
        // The destination's extension too: the IR reader picks its format by it.
        download.staged = stagingFolder.getChildFile (juce::String (static_cast<int> (index))
                                                      + download.destination.getFileExtension());
        FileDownload::Options options;
        options.maximumBytes = download.isImage ? limits.maximumImageBytes : limits.maximumIrFileBytes;
        options.budget = &budget;
        options.stallTimeoutMilliseconds = limits.stallTimeoutMilliseconds;
        options.maximumRedirects = limits.maximumRedirects;
        auto task = FileDownload::Start (downloadPool, download.url, download.staged, options);

        if (task == nullptr)
            return false;

        tasks.push_back (std::move (task));
    }

    // No limit on the whole: a large IR on a slow line takes as long as it takes. Each download
    // ends itself when it stalls or passes a limit, and the first failure ends them all.
    for (;;)
    {
        // Cancellation is asked before the states are read, once per poll.
        if (shouldCancel && shouldCancel())
            return false;

        auto allFinished = true;

        for (const auto& task : tasks)
        {
            // One finished failure ends the caching at once, even while other downloads still run.
            if (!task->IsFinished())
                allFinished = false;
            else if (!task->Succeeded())
                return false;
        }

        if (allFinished)
            return true;

        // The interval is at least 1 ms, so the loop never spins without sleeping.
        juce::Thread::sleep (juce::jmax (1, limits.pollIntervalMilliseconds));
    }
}

bool WebVessaCache::Verify (const std::vector<Download>& downloads) const
{
    for (const auto& download : downloads)
    {
        if (download.isImage)
        {
            // Images are checked by their markers and size. Anything else must parse with the IR
            // reader, and a thrown exception refuses the whole caching.
            if (!IsJpeg (download.staged, limits.maximumImageBytes))
                return false;

            continue;
        }

        try
        {
            IrReader::ReadIrFile (download.staged);
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    return true;
}

std::optional<VessaMetadata> WebVessaCache::Commit (const IrSelection& selection,
                                                    const std::vector<Download>& downloads,
                                                    const juce::File& metadataFile) const
{
    // Everything arrived: only now does anything enter the cache.
    const std::lock_guard<std::mutex> lock (commitLock);

    // Parent folders are created as needed. A failed move returns before the record is written, so
    // the IR is not listed.
    for (const auto& download : downloads)
        if (!download.destination.getParentDirectory().createDirectory()
            || !download.staged.moveFileTo (download.destination))
            return std::nullopt;

    // Another load of this vessa may have added an IR while these files were downloading.
    auto record = selection.vessa;
    // The vessa's fields come from the selection, but the IR list is reread under the lock so an
    // IR committed meanwhile is kept.
    record.irs = ReadRecordOrEmpty (metadataFile).irs;

    // An IR already listed is not appended twice.
    if (std::find (record.irs.begin(), record.irs.end(), selection.ir) == record.irs.end())
        record.irs.push_back (selection.ir);

    // A vessa whose record is not on disk is not cached, whatever files arrived.
    if (!metadataFile.getParentDirectory().createDirectory()
        || WriteVessaMetadata (metadataFile, record).failed())
        return std::nullopt;

    return record;
}

void WebVessaCache::ForgetCachedIr (const IrSelection& selection) const
{
    if (!selection.vessa.vessaId.has_value())
        return;

    const auto metadataFile = MetadataFile (selection.vessa);

    if (!metadataFile.has_value())
        return;

    // Shares commitLock with Commit, so a removal and a concurrent append cannot overwrite each
    // other's record.
    const std::lock_guard<std::mutex> lock (commitLock);
    VessaMetadata record;

    try
    {
        record = ReadVessaMetadata (*metadataFile);
    }
    catch (const std::exception&)
    {
        // No readable record: nothing counts as cached, so nothing needs forgetting.
        return;
    }

    const auto end = std::remove (record.irs.begin(), record.irs.end(), selection.ir);

    // The IR was not listed, so the record is left untouched.
    if (end == record.irs.end())
        return;

    record.irs.erase (end, record.irs.end());
    // Should the write fail, the next load fails the same way and tries again.
    [[maybe_unused]] const auto written = WriteVessaMetadata (*metadataFile, record);
}

std::vector<VessaMetadata> WebVessaCache::GetCachedWebVessas() const
{
    std::vector<VessaMetadata> vessas;

    const auto readRecord = [] (const juce::File& folder) -> std::optional<VessaMetadata>
    {
        // A folder holds a record only if it contains <folderName>.json.
        const auto file = folder.getChildFile (folder.getFileName() + ".json");

        if (!file.existsAsFile())
            return std::nullopt;

        try
        {
            return ReadVessaMetadata (file);
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    };

    // Symbolic links are not followed, so the scan stays inside root.
    for (const auto& folder :
         root.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        // Staging folders hold downloads on their way in.
        if (folder.getFileName().startsWith ("."))
            continue;

        // The old layout: a vessa of unknown origin, whatever its record claims.
        if (auto record = readRecord (folder); record.has_value())
        {
            // An old-layout record is reported with no origin, whatever origin it stores.
            record->origin.reset();
            vessas.push_back (std::move (*record));
            continue;
        }

        for (const auto& vessaFolder :
             folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
        {
            auto record = readRecord (vessaFolder);

            // A record counts only in the folder of the origin it names.
            if (!record.has_value() || !record->origin.has_value())
                continue;

            const auto address = CatalogueAddress::Parse (*record->origin);

            // The record's origin must parse and map to this folder's name; a record copied into
            // another origin's folder is ignored.
            if (address.has_value() && address->GetCacheKey() == folder.getFileName().toStdString())
            {
                // Replaces the stored string with the parsed address's origin.
                record->origin = address->GetOrigin();
                vessas.push_back (std::move (*record));
            }
        }
    }

    return vessas;
}

std::optional<VessaMetadata> WebVessaCache::GetCachedWebVessa (const std::string& vessaId,
                                                               const std::optional<std::string>& origin) const
{
    VessaMetadata key;
    key.vessaId = vessaId;
    key.origin = origin;
    const auto file = MetadataFile (key);

    if (!file.has_value())
        return std::nullopt;

    try
    {
        auto record = ReadVessaMetadata (*file);
        // The caller's origin is reported, not the one stored in the record.
        record.origin = origin;
        return record;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::optional<juce::File> WebVessaCache::GetCachedWebVessaImage (const std::string& originKey,
                                                                 const std::string& vessaId,
                                                                 const std::string& imageId) const
{
    const auto originFolder =
        originKey.empty() ? std::optional<juce::File> (root) : JoinPlainName (root, originKey);

    if (!originFolder.has_value())
        return std::nullopt;

    const auto folder = JoinPlainName (*originFolder, vessaId);

    if (!folder.has_value() || !IsPlainName (imageId))
        return std::nullopt;

    auto file = JoinPlainName (folder->getChildFile ("images"), imageId + ".jpeg");

    // exists() is also true for a folder at that place, so only presence is checked here.
    if (!file.has_value() || !file->exists())
        return std::nullopt;

    return file;
}
