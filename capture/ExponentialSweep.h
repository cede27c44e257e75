#pragma once

#include <string>
#include <vector>

namespace vessas
{

/** An exponential sine sweep and its inverse filter, the pair a room is measured with.

    The sweep rises from startHz to endHz in `seconds`, its frequency growing by the same ratio in
    every equal stretch of time, so it spends as long in each octave. It starts with a fade over its
    first half octave and ends with one over its last tenth of an octave: the clicks an abrupt start
    or end would play are gone, and the measured band's edges roll off instead of ringing.

    The inverse filter is the sweep reversed in time, its level falling 6 dB per octave as its
    frequency falls and scaled so that sweep and filter convolved are a band-limited impulse of unit
    gain in the middle of the band. A recording of a room played the sweep, convolved with it, is
    then the room's impulse response at the room's own level: its linear part at time zero, and the
    Nth harmonic of any distortion HarmonicAdvanceSeconds (N) before it.

    Plain values only; making either signal allocates, so neither is for the audio thread.

        ExponentialSweep sweep ({ 20.0, 20000.0, 10.0, 48000.0, -6.0 });
        const auto samples = sweep.MakeSamples(); */
class ExponentialSweep
{
public:
    struct Settings
    {
        double startHz = 20.0;
        double endHz = 20000.0;
        double seconds = 10.0;
        double sampleRate = 48000.0;
        double levelDbfs = -6.0; // the sweep's peak

        bool operator== (const Settings& other) const noexcept;
    };

    static constexpr double minimumSeconds = 0.25;
    static constexpr double maximumSeconds = 120.0;
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;
    static constexpr double minimumLevelDbfs = -60.0;
    static constexpr double lowestStartHz = 1.0;

    /** Why these settings make no usable sweep, or empty when they do. */
    static std::string Check (const Settings& settings);

    /** Throws std::invalid_argument with Check's reason when the settings make no usable sweep. */
    explicit ExponentialSweep (const Settings& settings);

    const Settings& GetSettings() const noexcept { return settings; }
    int GetLength() const noexcept { return length; }
    double GetAmplitude() const noexcept;

    std::vector<float> MakeSamples() const;
    std::vector<float> MakeInverseFilter() const;

    /** How long before the linear response the Nth harmonic's lands: T ln N / ln (f2 / f1). */
    double HarmonicAdvanceSeconds (int harmonic) const noexcept;

private:
    /** The sweep at sample `index`, before its level. */
    double Shape (int index) const noexcept;

    Settings settings;
    int length;
    int fadeInLength;
    int fadeOutLength;
};

} // namespace vessas
