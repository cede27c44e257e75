#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

/** One HTTP GET into one file, run as a job of a shared pool, bounded in size and in silence, that
    can be given up at any moment.

    The framework's downloader connects with no time limit and follows redirects wherever they
    point: a server that never answers would hold a load for ever, and one redirect could send the
    request to another host or down from https to http. This job sets the framework's redirect
    count to 0 and follows redirects itself, only on the origin the download started from (so only
    http or https, and never from https down to http). It ends a download that receives nothing for
    the stall time, and refuses a body as soon as its announced length or the bytes received pass
    the file's limit or what the load may still take.

    Only a complete answer counts as success: a 2xx status, a body as long as announced, no
    transport error, and no HTML page (what servers and portals send in place of a missing file).
    The body goes to the target file as it arrives; the caller decides what to do with a failure.

    Start, the queries and the destructor from one thread; the download runs on a pool thread. The
    pool must outlive every download started on it. */
class FileDownload final : private juce::ThreadPoolJob
{
public:
    /** What the downloads of one load may still receive together, shared between them. */
    class Budget
    {
    public:
        explicit Budget (juce::int64 bytes) noexcept
            : left (bytes)
        {
        }

        /** False, and nothing taken, when fewer than `bytes` are left. */
        bool Take (juce::int64 bytes) noexcept;

    private:
        std::atomic<juce::int64> left;
    };

    struct Options
    {
        juce::int64 maximumBytes = 0;
        /** Shared by the downloads of one load; none for no shared bound. Must outlive the download. */
        Budget* budget = nullptr;
        int stallTimeoutMilliseconds = 30000;
        int maximumRedirects = 5;
    };

    /** Queues a download of `url` into `target`, replacing it. Nothing when the file cannot be made
        or the address is not http or https. */
    static std::unique_ptr<FileDownload> Start (juce::ThreadPool& pool, const juce::URL& url,
                                                const juce::File& target, Options options);

    /** Cancels a queued or running download and waits until its job has left the pool. */
    ~FileDownload() override;

    bool IsFinished() const noexcept { return finished.load(); }
    /** Meaningful once finished. */
    bool Succeeded() const noexcept { return succeeded.load(); }
    int GetStatusCode() const noexcept { return statusCode.load(); }

    /** Where a redirect from `from` to `location` (absolute, or relative to `from`) leads, or
        nothing when it leaves the origin (scheme, host and port) of `from`, names credentials, or is
        not a plain address. */
    static std::optional<juce::URL> FollowRedirect (const juce::URL& from, const juce::String& location);

private:
    FileDownload (juce::ThreadPool& pool, const juce::URL& url, const juce::File& target, Options options);
    JobStatus runJob() override;
    bool Download();
    /** Copies the body of a connected, accepted answer into the target. */
    bool Receive (juce::WebInputStream& request);
    void Cancel();

    juce::ThreadPool& pool;
    const juce::URL url;
    const juce::File target;
    const Options options;
    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false; // guarded by streamLock
    std::atomic<bool> finished { false }, succeeded { false };
    std::atomic<int> statusCode { 0 };
};
