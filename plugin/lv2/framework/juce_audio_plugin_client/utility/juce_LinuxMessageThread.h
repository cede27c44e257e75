#pragma once

// Takes the place of the framework's header of the same name in the LV2 wrapper only (the wrapper
// includes it by its module path, and plugin/lv2's CMake puts this folder first). The framework's
// message thread for LV2 looks for messages, then sleeps 1 ms, in a loop: a thousand wake-ups a
// second in every host process that loads the plug-in, about 3 % of a core with nothing to do. This
// one sleeps in the run loop's poll until a message, an X event or a timer's callback arrives, as
// the framework's own applications do. Stopping it writes to an eventfd of its own in that poll, so
// the poll returns at once: a posted message would not do, because the framework refuses every post
// once its dispatch loop has been told to stop, which the wrapper does just before stopping this.
//
// The interface is the framework's: the wrapper creates MessageThread and HostDrivenEventLoop
// through SharedResourcePointer, and HostDrivenEventLoop stops the thread while a host's UI thread
// drives the messages through the UI's idle calls.

#if JUCE_LINUX || JUCE_BSD

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace juce
{

bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

/** @internal */
class MessageThread : public Thread
{
public:
    MessageThread()
        : Thread ("Vessas messages") // a name of 15 characters or fewer is one Linux can show
    {
        start();
    }

    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
        ::close (wakeUp);
    }

    void start()
    {
        startThread (Priority::high);
        threadInitialised.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        // The thread may be asleep in the poll: the eventfd wakes it, and it then sees the flag.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeUp, &one, sizeof (one));
        stopThread (-1);
    }

    bool isRunning() const noexcept { return isThreadRunning(); }

    void run() override
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        XWindowSystem::getInstance();

        // Registered before start() returns, so that no stop() can come before it.
        LinuxEventLoop::registerFdCallback (wakeUp,
                                            [] (int descriptor)
                                            {
                                                std::uint64_t count = 0;
                                                [[maybe_unused]] const auto read =
                                                    ::read (descriptor, &count, sizeof (count));
                                            });

        threadInitialised.signal();

        // Returns after each message or event it handles, sleeping in the poll until there is one.
        while (!threadShouldExit())
            dispatchNextMessageOnSystemQueue (false);

        // While the host's UI thread drives the messages, nothing here needs waking.
        LinuxEventLoop::unregisterFdCallback (wakeUp);
    }

private:
    // Non-blocking: a stop() that finds the counter full must not wait for the thread to read it.
    const int wakeUp = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    WaitableEvent threadInitialised;
    JUCE_DECLARE_NON_MOVEABLE (MessageThread)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThread)
};

/** @internal */
class HostDrivenEventLoop
{
public:
    HostDrivenEventLoop()
    {
        messageThread->stop();
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    void processPendingEvents()
    {
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        while (dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    ~HostDrivenEventLoop() { messageThread->start(); }

private:
    SharedResourcePointer<MessageThread> messageThread;
};

} // namespace juce

#endif
