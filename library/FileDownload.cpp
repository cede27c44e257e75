#include "library/FileDownload.h"

namespace
{
/** What a server or a portal sends in place of a missing file. The framework's header parser drops
    the first response header on this platform, so the body is checked as well as Content-Type. */
bool LooksLikeHtml (const char* data, int size)
{
    const auto start = juce::String::fromUTF8 (data, juce::jmin (size, 64)).trimStart().toLowerCase();
    return start.startsWith ("<!doctype html") || start.startsWith ("<html");
}
} // namespace

std::unique_ptr<FileDownload> FileDownload::Start (const juce::URL& url, const juce::File& target)
{
    if (!target.getParentDirectory().isDirectory() || !target.deleteFile() || target.create().failed())
        return nullptr;

    std::unique_ptr<FileDownload> download (new FileDownload (url, target));

    if (!download->startThread())
        return nullptr;

    return download;
}

FileDownload::FileDownload (const juce::URL& urlToUse, const juce::File& targetToUse)
    : juce::Thread ("file_download")
    , url (urlToUse)
    , target (targetToUse)
{
}

FileDownload::~FileDownload()
{
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        signalThreadShouldExit();

        if (stream != nullptr)
            stream->cancel();
    }

    stopThread (-1);
}

void FileDownload::run()
{
    succeeded.store (Download());
    finished.store (true);
}

bool FileDownload::Download()
{
    juce::WebInputStream request (url, false);

    {
        const std::lock_guard<std::mutex> lock (streamLock);

        if (threadShouldExit())
            return false;

        stream = &request;
    }

    const auto forget = [this]
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        stream = nullptr;
    };

    const auto connected = request.connect (nullptr);
    statusCode.store (request.getStatusCode());
    const auto type = request.getResponseHeaders().getValue ("Content-Type", {});

    if (!connected || threadShouldExit() || request.isError() || statusCode.load() < 200
        || statusCode.load() > 299 || type.trim().startsWithIgnoreCase ("text/html"))
    {
        forget();
        return false;
    }

    auto ok = true;
    juce::int64 written = 0;

    {
        juce::FileOutputStream output (target);
        ok = output.openedOk() && output.setPosition (0) && output.truncate().wasOk();
        juce::HeapBlock<char> buffer (1 << 15);

        while (ok && !threadShouldExit() && !request.isExhausted())
        {
            const auto read = request.read (buffer.get(), 1 << 15);

            if (read < 0 || request.isError())
                ok = false;
            else if (read == 0)
                break;
            else if (written == 0 && LooksLikeHtml (buffer.get(), read))
                ok = false;
            else if (!output.write (buffer.get(), static_cast<size_t> (read)))
                ok = false;
            else
                written += read;
        }

        output.flush();
        ok = ok && output.getStatus().wasOk();
    }

    const auto announced = request.getTotalLength();
    forget();

    return ok && !threadShouldExit() && !request.isError() && (announced < 0 || written == announced);
}
