#include "foundation/RealFft.h"

#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace vessas
{

namespace
{
struct Plans
{
    fftwf_plan forward;
    fftwf_plan inverse;
};

/** A buffered plan allocates its buffers on every execution, which the audio thread must never
    do; the measuring planner picks one now and then, depending on timing. Such a plan is replaced
    by the estimating planner's choice, which is fixed and unbuffered for these sizes. */
bool AllocatesWhenExecuted (fftwf_plan plan)
{
    char* description = fftwf_sprint_plan (plan);
    const bool buffered = description != nullptr && std::strstr (description, "buffer") != nullptr;
    std::free (description);
    return buffered;
}

template <typename Planner>
fftwf_plan MakePlan (FftPlanning planning, Planner&& plan)
{
    auto made = plan (planning == FftPlanning::measured ? FFTW_MEASURE : FFTW_ESTIMATE);

    if (made != nullptr && AllocatesWhenExecuted (made))
    {
        fftwf_destroy_plan (made);
        made = plan (FFTW_ESTIMATE);
    }

    return made;
}

// Plans live for the whole process: they are small and shared by every convolver of a size.
Plans GetPlans (int size, FftPlanning planning)
{
    static std::mutex planLock;
    // Never destroyed: plans stay valid for convolvers that outlive static destruction at exit.
    static auto& plans = *new std::map<std::pair<int, FftPlanning>, Plans>();

    const std::lock_guard<std::mutex> lock (planLock);

    static const bool threadSafe = []
    {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void)threadSafe;

    if (const auto found = plans.find ({ size, planning }); found != plans.end())
        return found->second;

    const auto floats = static_cast<std::size_t> (size + 2);
    auto* a = static_cast<float*> (std::aligned_alloc (64, sizeof (float) * ((floats + 15) / 16 * 16)));
    auto* b = static_cast<float*> (std::aligned_alloc (64, sizeof (float) * ((floats + 15) / 16 * 16)));

    if (a == nullptr || b == nullptr)
    {
        std::free (a);
        std::free (b);
        throw std::bad_alloc();
    }

    Plans made;
    made.forward =
        MakePlan (planning, [&] (unsigned flags)
                  { return fftwf_plan_dft_r2c_1d (size, b, reinterpret_cast<fftwf_complex*> (a), flags); });
    made.inverse =
        MakePlan (planning, [&] (unsigned flags)
                  { return fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (b), a, flags); });
    std::free (a);
    std::free (b);

    if (made.forward == nullptr || made.inverse == nullptr)
        throw std::bad_alloc();

    plans.emplace (std::make_pair (size, planning), made);
    return made;
}
} // namespace

RealFft::RealFft (int fftSize, FftPlanning planning)
    : size (fftSize)
{
    const auto plans = GetPlans (fftSize, planning);
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;

    const auto floats = static_cast<std::size_t> (size + 2);
    scratch.reset (static_cast<float*> (std::aligned_alloc (64, sizeof (float) * ((floats + 15) / 16 * 16))));

    if (scratch == nullptr)
        throw std::bad_alloc();
}

void RealFft::FreeScratch::operator() (float* buffer) const noexcept
{
    std::free (buffer);
}

void RealFft::Forward (float* inOut) const noexcept
{
    std::memcpy (scratch.get(), inOut, sizeof (float) * static_cast<std::size_t> (size));
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), scratch.get(),
                           reinterpret_cast<fftwf_complex*> (inOut));
}

void RealFft::Inverse (float* spectrum, float* out) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum),
                           out);
}

} // namespace vessas
