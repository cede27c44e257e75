#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

/** One HTTP GET into one file, on its own thread, that can be given up at any moment.

    The framework's URL::downloadToFile connects on the caller's thread and, on this platform, with
    no time limit: a server that accepts the request and never answers would hold the caller for
    ever, and the task could not be cancelled. This task makes the whole request on its own thread,
    so starting never blocks and destroying it always returns promptly.

    Only a complete answer counts as success: a 2xx status, a body as long as announced, no
    transport error, and no HTML page (what servers and portals send in place of a missing file).
    The body goes to the target file as it arrives; the caller decides what to do with a failure.

    Start, the queries and the destructor from one thread; the download runs on its own. */
class FileDownload final : private juce::Thread
{
public:
    /** Begins downloading `url` into `target`, replacing it. Nothing when the file cannot be made. */
    static std::unique_ptr<FileDownload> Start (const juce::URL& url, const juce::File& target);

    /** Cancels a running download and waits for its thread. */
    ~FileDownload() override;

    bool IsFinished() const noexcept { return finished.load(); }
    /** Meaningful once finished. */
    bool Succeeded() const noexcept { return succeeded.load(); }
    int GetStatusCode() const noexcept { return statusCode.load(); }

private:
    FileDownload (const juce::URL& url, const juce::File& target);
    void run() override;
    bool Download();

    const juce::URL url;
    const juce::File target;
    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr;
    std::atomic<bool> finished { false }, succeeded { false };
    std::atomic<int> statusCode { 0 };
};
