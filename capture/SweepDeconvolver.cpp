#include "capture/SweepDeconvolver.h"

namespace vessas
{

SweepDeconvolver::SweepDeconvolver (const ExponentialSweep& sweep)
    : sweepLength (sweep.GetLength())
    , inverse (sweep.MakeInverseFilter())
{
}

std::vector<float> SweepDeconvolver::Deconvolve (const std::vector<float>& recording,
                                                 const std::atomic<bool>* cancelled) const
{
    const auto length = static_cast<size_t> (sweepLength);

    if (recording.size() < length)
        return {};

    // With the filter the sweep reversed, lag 0 sits where the filter's last sample meets the
    // recording's first.
    return inverse.Convolve (recording.data(), recording.size(), length - 1, recording.size(), cancelled);
}

} // namespace vessas
