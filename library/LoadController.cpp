#include "library/LoadController.h"

#include "foundation/ContainedPath.h"

LoadController::LoadController (juce::ThreadPool& poolToUse, IrController& irControllerToUse,
                                WebVessaCache& webVessaCacheToUse)
    : pool (poolToUse)
    , irController (irControllerToUse)
    , webVessaCache (webVessaCacheToUse)
{
}

LoadController::~LoadController()
{
    // The pool outlives the controller: no job of ours may still run or wait once it is gone.
    pool.removeAllJobs (true, -1);
}

void LoadController::Load (const IrSelection& selection, Completion completion)
{
    {
        const std::lock_guard<std::mutex> lock (loadingLock);
        requestedIr = selection;
        SetLoadingIr (selection);
    }

    pool.addJob (std::function<void()> ([this, selection, completion = std::move (completion)]
                                        { RunLoad (selection, completion); }));
}

void LoadController::RunLoad (const IrSelection& selection, const Completion& completion)
{
    bool success = false;

    try
    {
        success = FetchReadAndCommit (selection);
    }
    catch (...)
    {
        // Missing or unreadable files, a record that lacks what locating them needs, or memory: the
        // load fails and the IR in use stays.
        EndLoading (selection);
    }

    // The caller's completion does not depend on this controller, so it runs even if the
    // controller is gone by then.
    juce::MessageManager::callAsync (
        [completion, success]
        {
            if (completion)
                completion (success);
        });
}

bool LoadController::FetchReadAndCommit (const IrSelection& selection)
{
    if (selection.vessa.vessaType == VessaType::web)
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        // A newer choice ends this fetch at once: its downloads would only hold the newer load up.
        const auto cached = webVessaCache.CacheWebVessa (
            selection, [this, job, &selection]
            { return (job != nullptr && job->shouldExit()) || !IsNewest (selection); });

        if (!cached.has_value())
        {
            // Given up for a newer choice, this load counts as superseded, not failed.
            if (!IsNewest (selection))
                return true;

            EndLoading (selection);
            return false;
        }

        poster.Post ([this, metadata = *cached] { cachedWebVessaUpdated (metadata); });
    }

    if (!IsNewest (selection))
        return true;

    // The slow part runs with no lock held, so the host's state queries never wait for a read.
    const auto files = LocateIr (selection);
    IrFileData read;

    try
    {
        IrReader::ReadIr (files, read);
    }
    catch (const std::exception&)
    {
        // A cached web IR that no longer reads (damaged or deleted on disk) must not stay listed as
        // cached, or no later load would fetch it again.
        if (selection.vessa.vessaType == VessaType::web)
            webVessaCache.ForgetCachedIr (selection);

        throw;
    }

    const std::lock_guard<std::mutex> loading (loadingLock);

    // A newer choice arrived while this one was being read: it wins.
    if (!loadingIr.has_value() || *loadingIr != selection)
        return true;

    irController.SetBaseIr (files, std::move (read));

    {
        const std::lock_guard<std::mutex> current (currentLock);
        SetCurrentIr (selection);
    }

    SetLoadingIr (std::nullopt);
    return true;
}

IrFiles LoadController::LocateIr (const IrSelection& selection) const
{
    const auto& vessa = selection.vessa;
    const auto& ir = selection.ir;
    std::optional<juce::File> vessaFolder;

    if (vessa.vessaType == VessaType::web)
    {
        vessaFolder = webVessaCache.GetVessaFolder (vessa);
    }
    else
    {
        const auto& path = vessa.pathAttribute.value();

        if (path.is_absolute())
            vessaFolder = juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
    }

    if (!vessaFolder.has_value())
        throw IrReader::NoIrFileException();

    const auto directory = JoinContainedPath (*vessaFolder, ir.relativePath);

    if (!directory.has_value())
        throw IrReader::NoIrFileException();

    return { *directory, ir.channelFormat.value(), ir.positionMap.value(), selection.targetFormat };
}

bool LoadController::IsNewest (const IrSelection& selection) const
{
    const std::lock_guard<std::mutex> lock (loadingLock);
    return loadingIr.has_value() && *loadingIr == selection;
}

void LoadController::EndLoading (const IrSelection& selection)
{
    const std::lock_guard<std::mutex> lock (loadingLock);

    if (loadingIr.has_value() && *loadingIr == selection)
        SetLoadingIr (std::nullopt);
}

bool LoadController::IsIdle() const
{
    const std::lock_guard<std::mutex> lock (loadingLock);
    return !loadingIr.has_value() && pool.getNumJobs() == 0;
}

std::optional<IrSelection> LoadController::GetLoadingIr() const
{
    const std::lock_guard<std::mutex> lock (loadingLock);
    return loadingIr;
}

std::optional<IrSelection> LoadController::GetSavedIr() const
{
    const std::lock_guard<std::mutex> loading (loadingLock);

    if (loadingIr.has_value())
        return loadingIr;

    const std::lock_guard<std::mutex> current (currentLock);
    return currentIr.has_value() ? currentIr : requestedIr;
}

std::optional<IrSelection> LoadController::GetCurrentIr() const
{
    const std::lock_guard<std::mutex> lock (currentLock);
    return currentIr;
}

void LoadController::SetValidTargetFormats (std::vector<TargetFormat> formats)
{
    {
        const std::lock_guard<std::mutex> lock (formatsLock);
        validTargetFormats = std::move (formats);
    }

    poster.RunOrPost ([this] { validTargetFormatsChanged(); });
}

std::vector<TargetFormat> LoadController::GetValidTargetFormats() const
{
    const std::lock_guard<std::mutex> lock (formatsLock);
    return validTargetFormats;
}

void LoadController::SetLoadingIr (std::optional<IrSelection> selection)
{
    loadingIr = std::move (selection);
    poster.Post ([this] { loadingIrChanged(); });
}

void LoadController::SetCurrentIr (std::optional<IrSelection> selection)
{
    currentIr = std::move (selection);
    poster.Post ([this] { currentIrChanged(); });
}
