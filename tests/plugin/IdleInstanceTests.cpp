#include "editor/AudioPluginAudioProcessorEditor.h"
#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
/** How often the framework's one timer thread has gone to sleep so far. It sleeps until the next
    timer of the process is due and again while that timer's callback is delivered, so the count
    grows with the firings of every timer alive, ours and the framework's alike. Preemptions are
    left out: they count the machine's load, not the timers. -1 before the thread exists. */
long TimerThreadSleeps()
{
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);

        if (name != "JUCE Timer")
            continue;

        std::ifstream status (task.path() / "status");
        const std::string key = "voluntary_ctxt_switches:";

        for (std::string line; std::getline (status, line);)
            if (line.rfind (key, 0) == 0)
                return std::stol (line.substr (key.size()));
    }

    return -1;
}

/** The timer thread's sleeps over one second of a running message loop. */
long SleepsOverOneSecond()
{
    const auto before = TimerThreadSleeps();
    IrTestSupport::Pump (1000);
    return TimerThreadSleeps() - before;
}

struct ReferenceTimer final : juce::Timer
{
    void timerCallback() override {}
};
} // namespace

// An instance that nobody looks at must not keep the host's message thread busy. The yardstick is
// measured in the same run: what one 50 ms timer adds to the timer thread's sleeps. Idle, the
// instance keeps three timers (50 ms, 100 ms and the framework's parameter state at 250 ms or
// slower), which together add about 1.3 yardsticks, since the slower ones mostly fire with the
// fastest, and up to two on a loaded machine. The bound is three: a 5 ms poll adds about twelve and
// a 20 ms timer 2.5 on its own, on top of the rest.
TEST (IdleInstance, RunsNoTimerFasterThanFiftyMillisecondsWhileNoPageIsConnected)
{
    // The instrumented framework takes longer over each timer callback, and its timer thread sleeps
    // more often around them: the count then measures the instrumentation, not our timers.
    if (VESSAS_SANITIZED)
        GTEST_SKIP() << "timer counts are measured in the release build";

    // The framework makes its timer thread with the first timer anyone starts.
    ReferenceTimer reference;
    reference.startTimer (50);
    IrTestSupport::Pump (200);
    ASSERT_GE (TimerThreadSleeps(), 0) << "the framework's timer thread was not found";
    const auto withOneTimer = SleepsOverOneSecond();
    reference.stopTimer();
    IrTestSupport::Pump (200);
    const auto withoutTimers = SleepsOverOneSecond();
    const auto yardstick = withOneTimer - withoutTimers;
    ASSERT_GT (yardstick, 0);

    for (const bool withEditor : { false, true })
    {
        SCOPED_TRACE (withEditor ? "with an editor and no page" : "without an editor");
        LibraryTestSupport::TemporaryFolder folder;
        AudioPluginAudioProcessor processor { folder.folder.getFile() };
        processor.prepareToPlay (48000.0, 128);
        std::unique_ptr<AudioPluginAudioProcessorEditor> editor;

        if (withEditor)
            editor = std::make_unique<AudioPluginAudioProcessorEditor> (processor, processor.GetCore());

        // The framework's parameter state polls quickly for a while after any change, construction
        // included, and then backs off.
        IrTestSupport::Pump (1000);
        const auto added = SleepsOverOneSecond() - withoutTimers;

        EXPECT_LT (added, 3 * yardstick)
            << "the idle instance added " << added
            << " sleeps of the timer thread in a second; one 50 ms timer added " << yardstick;
    }
}
