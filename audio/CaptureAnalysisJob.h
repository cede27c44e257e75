#pragma once

#include "capture/CaptureAnalysis.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** Analyses one finished capture on a pool worker: deconvolution, trimming, quality.

    Every failure ends in `done` with an error sentence instead of a result, so nothing escapes to
    the pool; a cancelled job calls nothing. `done` runs on the worker: it must only post. */
class CaptureAnalysisJob final : public juce::ThreadPoolJob
{
public:
    struct Outcome
    {
        std::shared_ptr<const vessas::CaptureAnalysis::Result> result;
        std::string error;
    };

    CaptureAnalysisJob (vessas::ExponentialSweep sweep, std::vector<std::vector<float>> recording,
                        double sampleRate, std::shared_ptr<std::atomic<bool>> cancelled,
                        std::function<void (Outcome)> done);

    JobStatus runJob() override;

private:
    vessas::ExponentialSweep sweep;
    std::vector<std::vector<float>> recording;
    double sampleRate;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::function<void (Outcome)> done;
};
