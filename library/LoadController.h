#pragma once

#include "foundation/MessageThreadPoster.h"
#include "ir/IrController.h"
#include "library/VessaMetadata.h"
#include "library/WebVessaCache.h"

#include <boost/signals2/signal.hpp>
#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

/** Carries out the user's choice of an impulse response: fetches a web vessa into the cache, finds and
    reads the IR's files, hands them to the IR controller to render, and publishes the selection being loaded
   and the one in use. Also holds the target formats the current bus layout allows.

        loadController.Load (selection, [] (bool loaded) { ... }); // later, on the message thread

    Threads: Load, the getters and SetValidTargetFormats from the message thread or a host thread
    that restores state or prepares; the load itself runs on the loading pool, where fetching and
    reading run with no lock held. Only the commit takes the locks (loadingLock, then the IR
    controller's mutex, then currentLock), after checking that its selection is still the newest, so
    a host asking for the current IR never waits for a download or a read. Every signal and every
    completion is delivered on the message thread. A newer Load supersedes an older one: an older
    selection is never committed once a newer one was asked for, and its web fetch is given up
    within one poll. A cached web IR whose files no longer read is dropped from the cache's record,
    so the next load of it fetches it again.

    The destructor cancels pending loads and waits for running ones (a fetch gives up within one
    poll), so nothing runs against a destroyed controller; completions of loads that never ran are
    not called. */
class LoadController
{
public:
    using Completion = std::function<void (bool loaded)>;

    LoadController (juce::ThreadPool& pool, IrController& irController, WebVessaCache& webVessaCache);
    ~LoadController();

    LoadController (const LoadController&) = delete;
    LoadController& operator= (const LoadController&) = delete;

    boost::signals2::signal<void (VessaMetadata)> cachedWebVessaUpdated;
    boost::signals2::signal<void()> loadingIrChanged;
    boost::signals2::signal<void()> currentIrChanged;
    boost::signals2::signal<void()> validTargetFormatsChanged;

    /** Starts loading and returns at once. `completion` runs exactly once on the message thread:
        false when fetching or reading failed, true when the IR went to the renderer or the load was
        superseded by a newer one (also when that cut its fetch short). */
    void Load (const IrSelection& selection, Completion completion);

    /** No load is queued or running. */
    bool IsIdle() const;

    std::optional<IrSelection> GetLoadingIr() const;
    std::optional<IrSelection> GetCurrentIr() const;

    /** What a project should remember: the selection being loaded, else the one in use, else the
        last one asked for even though it could not be loaded (a restored project whose folder is
        missing, a web vessa while offline). So a save never forgets the user's choice just because
        it has not arrived, or could not be found this time. */
    std::optional<IrSelection> GetSavedIr() const;

    void SetValidTargetFormats (std::vector<TargetFormat> formats);
    std::vector<TargetFormat> GetValidTargetFormats() const;

private:
    void SetLoadingIr (std::optional<IrSelection> selection);
    void SetCurrentIr (std::optional<IrSelection> selection);
    void RunLoad (const IrSelection& selection, const Completion& completion);
    /** Throws when the IR cannot be located or read. */
    bool FetchReadAndCommit (const IrSelection& selection);
    /** The IR's folder, resolved from the vessa's record: a web vessa's in the cache, a user
        vessa's from its stored absolute path. Throws when the record does not say enough. */
    IrFiles LocateIr (const IrSelection& selection) const;
    bool IsNewest (const IrSelection& selection) const;
    /** Clears the loading selection when it is still this one. */
    void EndLoading (const IrSelection& selection);

    juce::ThreadPool& pool;
    IrController& irController;
    WebVessaCache& webVessaCache;

    mutable std::mutex formatsLock;
    std::vector<TargetFormat> validTargetFormats;
    mutable std::mutex loadingLock;
    std::optional<IrSelection> loadingIr;
    mutable std::mutex currentLock;
    std::optional<IrSelection> currentIr;
    /** Guarded by loadingLock. */
    std::optional<IrSelection> requestedIr;

    MessageThreadPoster poster;
};
