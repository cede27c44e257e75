#pragma once

#include "capture/ExponentialSweep.h"
#include "capture/OfflineConvolver.h"

#include <atomic>
#include <vector>

namespace vessas
{

/** Turns the recording of a played sweep into an impulse response, one channel at a time, by
    convolving it with the sweep's inverse filter.

    Index 0 of the result is time zero, the moment the recording began: whatever delay the
    loudspeaker, the room and the sound card added before the sound arrived comes after it. The
    products of harmonic distortion land before time zero and so are not part of the result; nor are
    lags whose window would run past the end of the recording, whose high frequencies would be
    missing. A recording of R samples of a sweep of N gives R - N + 1 lags.

    For a worker thread: it allocates and takes as long as a few transforms of the recording. The
    filter is prepared once, so one deconvolver serves every channel of a capture. */
class SweepDeconvolver
{
public:
    explicit SweepDeconvolver (const ExponentialSweep& sweep);

    /** The impulse response in the recording, or nothing if it is shorter than the sweep or
        `cancelled` became true on the way. */
    std::vector<float> Deconvolve (const std::vector<float>& recording,
                                   const std::atomic<bool>* cancelled = nullptr) const;

    int GetSweepLength() const noexcept { return sweepLength; }

private:
    int sweepLength;
    OfflineConvolver inverse;
};

} // namespace vessas
