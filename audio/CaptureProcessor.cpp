/*
 * Hands a capture session from the message thread to the audio thread through the single atomic
 * slot `offered`, then runs it on the audio thread with sample-exact fades. Start fills the slot
 * only when it is empty, and Withdraw empties it only if it still holds that session. Record's
 * TakeOffered moves the session into the audio thread's own pointer. Record and Play share
 * `position`, and Play advances it. End hands the session back by storing its final stage and
 * starts the fade back in.
 */
#include "audio/CaptureProcessor.h"

#include <algorithm>
#include <cmath>

void CaptureProcessor::Prepare (double sampleRate) noexcept
{
    Reset();
    // At least one sample, so the fade gains never divide by zero; 0.05 s at 48 kHz gives 2400
    // samples.
    fadeSamples = std::max (1, static_cast<int> (std::lround (fadeSeconds * sampleRate)));
}

void CaptureProcessor::Reset() noexcept
{
    Abort();
    resumeRemaining = 0;
    position = 0;
}

bool CaptureProcessor::Start (CaptureSession& sessionToStart) noexcept
{
    CaptureSession* expected = nullptr;
    // Succeeds only when the slot was empty, so a session not yet taken is never replaced.
    return offered.compare_exchange_strong (expected, &sessionToStart);
}

bool CaptureProcessor::Withdraw (CaptureSession& sessionToWithdraw) noexcept
{
    CaptureSession* expected = &sessionToWithdraw;

    // Fails when the audio thread already took the session or another one is on offer.
    if (!offered.compare_exchange_strong (expected, nullptr))
        return false;

    sessionToWithdraw.stage.store (CaptureSession::Stage::ended);
    return true;
}

void CaptureProcessor::TakeOffered() noexcept
{
    if (session != nullptr)
        return;

    auto* taken = offered.exchange (nullptr);

    if (taken == nullptr)
        return;

    taken->stage.store (CaptureSession::Stage::running);
    session = taken;
    // The plug-in's signal may still be fading back in after an earlier session: it fades out from
    // where it is, without a jump.
    position = -static_cast<std::int64_t> (fadeSamples - resumeRemaining);
    resumeRemaining = 0;
    stopRemaining = -1;
}

void CaptureProcessor::End (CaptureSession::Stage stage) noexcept
{
    // The last store to the session: from here on it belongs to the message thread.
    session->stage.store (stage);
    session = nullptr;
    stopRemaining = -1;
    // Each end fades the signal back in over a full fade, unless Abort then clears it.
    resumeRemaining = fadeSamples;
}

void CaptureProcessor::Abort() noexcept
{
    if (auto* waiting = offered.exchange (nullptr); waiting != nullptr)
        waiting->stage.store (CaptureSession::Stage::ended);

    if (session != nullptr)
        End (CaptureSession::Stage::ended);

    // The host passes its own signal while bypassed; there is nothing to fade back in.
    resumeRemaining = 0;
}

void CaptureProcessor::Record (const juce::dsp::AudioBlock<float>& input) noexcept
{
    TakeOffered();

    if (session == nullptr)
        return;

    if (stopRemaining < 0 && session->cancelRequested.load())
        stopRemaining = fadeSamples;

    const auto samples = static_cast<std::int64_t> (input.getNumSamples());
    const auto length = session->GetLength();
    // first skips the fade-out before the session starts, and last stops at the session length.
    // Example: position -100 in a 256-sample block records block samples 100 to 255 as session
    // samples 0 to 155.
    const auto first = std::clamp<std::int64_t> (-position, 0, samples);
    const auto last = std::clamp<std::int64_t> (length - position, 0, samples);
    const auto& inputs = session->GetSettings().inputChannels;
    float peak = 0.0f;

    for (size_t recorded = 0; recorded < inputs.size(); ++recorded)
    {
        const auto channel = static_cast<size_t> (inputs[recorded]);

        // A channel the block lacks stays silent in the recording.
        if (channel >= input.getNumChannels())
            continue;

        const auto* source = input.getChannelPointer (channel);
        auto& destination = session->recording[recorded];

        for (auto i = first; i < last; ++i)
        {
            destination[static_cast<size_t> (position + i)] = source[i];
            peak = std::max (peak, std::abs (source[i]));
        }
    }

    // The message thread may take the peak between the load and the store; it then misses one
    // block's peak, which the next block's meter reading makes good.
    if (peak > session->inputPeak.load())
        session->inputPeak.store (peak);

    // capturePeak only ever rises during the session, while the controller's timer resets
    // inputPeak on every tick.
    if (peak > session->capturePeak.load())
        session->capturePeak.store (peak);
}

void CaptureProcessor::Play (juce::dsp::AudioBlock<float>& output) noexcept
{
    // With no session and no fade back in left, the block passes untouched.
    if (session == nullptr && resumeRemaining == 0)
        return;

    const auto samples = static_cast<std::int64_t> (output.getNumSamples());
    const auto channels = output.getNumChannels();
    const auto fade = static_cast<float> (fadeSamples);

    for (std::int64_t i = 0; i < samples; ++i)
    {
        float ownGain = 1.0f;
        float sweep = 0.0f;

        if (session != nullptr)
        {
            const auto at = position + i;
            // The plug-in's signal fades down to 0 at session sample 0 and stays muted while the
            // sweep plays. With 2400 fade samples, at = -1200 gives 0.5.
            ownGain = at < 0 ? static_cast<float> (-at) / fade : 0.0f;
            auto sweepGain = 1.0f;

            if (stopRemaining >= 0)
            {
                sweepGain = static_cast<float> (stopRemaining) / fade;
                // Clamped at 0, so the sweep stays silent for the rest of the block; the session
                // then ends after the block.
                stopRemaining = std::max (0, stopRemaining - 1);
            }

            sweep = sweepGain * session->SweepSample (at);
        }
        else if (resumeRemaining > 0)
        {
            // The gain rises towards 1: with 2400 left it is 0, and with 1 left it is 2399/2400.
            ownGain = 1.0f - static_cast<float> (resumeRemaining) / fade;
            --resumeRemaining;
        }

        for (size_t channel = 0; channel < channels; ++channel)
        {
            auto& sample = output.getChannelPointer (channel)[i];
            sample = ownGain * sample
                     + (session != nullptr && session->PlaysOn (static_cast<int> (channel)) ? sweep : 0.0f);
        }
    }

    if (session == nullptr)
        return;

    position += samples;
    // Clamped to 0..length, so recorded stays 0 during the fade-out and never passes the session's
    // end.
    session->recorded.store (std::clamp<std::int64_t> (position, 0, session->GetLength()));

    // A completed cancel fade is checked first, so a cancelled session reports ended even at its
    // last sample.
    if (stopRemaining == 0)
        End (CaptureSession::Stage::ended);
    else if (position >= session->GetLength())
        End (CaptureSession::Stage::finished);
}
