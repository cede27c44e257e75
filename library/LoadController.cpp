#include "library/LoadController.h"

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
        SetLoadingIr (selection);
    }

    pool.addJob (std::function<void()> ([this, selection, completion = std::move (completion)]
                                        { RunLoad (selection, completion); }));
}

void LoadController::RunLoad (const IrSelection& selection, const Completion& completion)
{
    auto success = true;

    if (selection.vessa.vessaType == VessaType::web)
    {
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const auto cached =
            webVessaCache.CacheWebVessa (selection, [job] { return job != nullptr && job->shouldExit(); });

        if (cached.has_value())
            poster.Post ([this, metadata = *cached] { cachedWebVessaUpdated (metadata); });
        else
            success = false;
    }

    {
        const std::lock_guard<std::mutex> loading (loadingLock);
        const std::lock_guard<std::mutex> current (currentLock);

        if (loadingIr.has_value() && *loadingIr == selection)
        {
            if (success)
            {
                try
                {
                    irController.LoadIr (selection);
                    SetCurrentIr (selection);
                }
                catch (...)
                {
                    // Missing or unreadable files, or a record that lacks what locating them needs.
                    success = false;
                }
            }

            SetLoadingIr (std::nullopt);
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
}

std::optional<IrSelection> LoadController::GetLoadingIr() const
{
    const std::lock_guard<std::mutex> lock (loadingLock);
    return loadingIr;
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
