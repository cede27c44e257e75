/*
 * Downloads one URL into a file as a thread-pool job. Start checks the address, prepares an empty
 * target file and queues the job; runJob then calls Download. Download connects with automatic
 * redirects turned off, follows each redirect itself only when FollowRedirect keeps it on the same
 * origin, and hands a 2xx response that is not HTML to Receive. Receive streams the body into the
 * target within the per-file limit, the announced length and an optional shared Budget. Cancel and
 * the destructor reach the live request through the stream pointer under streamLock.
 */
#include "library/FileDownload.h"

#include <cctype>
#include <string_view>

namespace
{
/** What a server or a portal sends in place of a missing file. The framework's header parser drops
    the first response header on this platform, so the body is checked as well as Content-Type. The
    bytes are compared as they are: a file's first bytes are no valid text, and the framework's
    UTF-8 reader runs past the end of a sequence cut short. */
bool LooksLikeHtml (const char* data, int size)
{
    // Only the first 64 bytes are examined, after any leading ASCII whitespace.
    std::string_view start (data, static_cast<std::size_t> (juce::jlimit (0, 64, size)));

    while (!start.empty()
           && (start.front() == ' ' || start.front() == '\t' || start.front() == '\r' || start.front() == '\n'
               || start.front() == '\f'))
        start.remove_prefix (1);

    // prefix must already be lower case, because only the body's bytes are lowered before
    // comparing.
    const auto startsWith = [start] (std::string_view prefix)
    {
        if (start.size() < prefix.size())
            return false;

        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower (static_cast<unsigned char> (start[i])) != prefix[i])
                return false;

        return true;
    };

    return startsWith ("<!doctype html") || startsWith ("<html");
}

// Any other 3xx code, such as 304, is not a redirect here, so Download refuses it as a non-2xx
// status.
bool IsRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Origin
{
    juce::String scheme, host;
    int port = 0;

    bool operator== (const Origin& other) const
    {
        return scheme == other.scheme && host == other.host && port == other.port;
    }

    juce::String ToString() const { return scheme + "://" + host + ":" + juce::String (port); }
};

/** The origin of an absolute http or https address; nothing for any other scheme, for credentials
    before the host (which different parsers read differently), or for a malformed authority. */
std::optional<Origin> OriginOf (const juce::String& address)
{
    // separator <= 0 refuses both a missing "://" and one at the very start, which leaves no
    // scheme.
    const auto separator = address.indexOf ("://");

    if (separator <= 0)
        return std::nullopt;

    Origin origin;
    origin.scheme = address.substring (0, separator).toLowerCase();

    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;

    const auto rest = address.substring (separator + 3);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    if (authority.isEmpty() || authority.containsAnyOf ("@\\[]"))
        return std::nullopt;

    // Brackets were refused above, so the last colon can only start a port.
    const auto colon = authority.lastIndexOfChar (':');
    origin.host = (colon < 0 ? authority : authority.substring (0, colon)).toLowerCase();
    origin.port = origin.scheme == "https" ? 443 : 80;

    if (colon >= 0)
    {
        const auto port = authority.substring (colon + 1);

        // Allowing at most five digits keeps getIntValue in range before the 1 to 65535 check
        // below.
        if (port.isEmpty() || !port.containsOnly ("0123456789") || port.length() > 5)
            return std::nullopt;

        origin.port = port.getIntValue();
    }

    if (origin.host.isEmpty() || origin.port <= 0 || origin.port > 65535)
        return std::nullopt;

    return origin;
}

/** Clears the download's view of a request before the request itself goes. */
struct StreamRegistration
{
    StreamRegistration (std::mutex& lockToUse, juce::WebInputStream*& slotToUse)
        : lock (lockToUse)
        , slot (slotToUse)
    {
    }

    // Because the slot is cleared under the lock, Cancel never calls cancel on a request that is
    // being destroyed. The registration is declared after the request, so it is destroyed first.
    ~StreamRegistration()
    {
        const std::lock_guard<std::mutex> guard (lock);
        slot = nullptr;
    }

    StreamRegistration (const StreamRegistration&) = delete;
    StreamRegistration& operator= (const StreamRegistration&) = delete;

    std::mutex& lock;
    juce::WebInputStream*& slot;
};
} // namespace

// Subtracts from the shared allowance without a lock. On a failed exchange, current is reloaded
// and the check runs again, so the allowance never drops below zero. Example: with left 100,
// Take(60) succeeds and leaves 40; a second Take(60) then fails and leaves 40.
bool FileDownload::Budget::Take (juce::int64 bytes) noexcept
{
    auto current = left.load();

    do
    {
        if (bytes > current)
            return false;
    } while (!left.compare_exchange_weak (current, current - bytes));

    return true;
}

std::unique_ptr<FileDownload> FileDownload::Start (juce::ThreadPool& pool, const juce::URL& url,
                                                   const juce::File& target, Options options)
{
    // Only http or https addresses without credentials pass. The target is then deleted and
    // created again empty; deleteFile also succeeds when no file is there, and a missing parent
    // folder fails.
    if (!OriginOf (url.toString (true)).has_value())
        return nullptr;

    if (!target.getParentDirectory().isDirectory() || !target.deleteFile() || target.create().failed())
        return nullptr;

    // The job is added without letting the pool delete it; the returned object's destructor
    // removes it.
    std::unique_ptr<FileDownload> download (new FileDownload (pool, url, target, options));
    pool.addJob (download.get(), false);
    return download;
}

std::optional<juce::URL> FileDownload::FollowRedirect (const juce::URL& from, const juce::String& location)
{
    const auto fromAddress = from.toString (true);
    const auto origin = OriginOf (fromAddress);

    if (!origin.has_value() || location.isEmpty())
        return std::nullopt;

    // Any control character, space, DEL or backslash refuses the whole header rather than being
    // interpreted.
    for (const auto character : location)
        if (character <= ' ' || character == 0x7f || character == '\\')
            return std::nullopt;

    juce::String target;
    const auto colon = location.indexOfChar (':');
    // A scheme is letters, digits, '+', '.' or '-' before the first colon. Example: "/a:b" has no
    // scheme, because '/' falls outside that set, so it is handled as an absolute path.
    const auto hasScheme = colon > 0
                           && location.substring (0, colon).containsOnly (
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");

    if (hasScheme)
        target = location;
    else if (location.startsWith ("//"))
        target = origin->scheme + ":" + location;
    else if (location.startsWithChar ('/'))
        target = origin->ToString() + location;
    else
    {
        // Relative to the folder of the path redirected from (its query and fragment left aside).
        const auto afterAuthority = fromAddress.fromFirstOccurrenceOf ("://", false, false);
        const auto pathStart = afterAuthority.indexOfChar ('/');
        auto path = pathStart < 0 ? juce::String ("/") : afterAuthority.substring (pathStart);
        path = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
        target = origin->ToString() + path.upToLastOccurrenceOf ("/", true, false) + location;
    }

    // Whatever form the location takes, the result must keep the same scheme, host and port. A
    // redirect to another server, or from https to http, is therefore refused.
    const auto targetOrigin = OriginOf (target);

    if (!targetOrigin.has_value() || !(*targetOrigin == *origin))
        return std::nullopt;

    return juce::URL (target);
}

FileDownload::FileDownload (juce::ThreadPool& poolToUse, const juce::URL& urlToUse,
                            const juce::File& targetToUse, Options optionsToUse)
    : juce::ThreadPoolJob ("file_download")
    , pool (poolToUse)
    , url (urlToUse)
    , target (targetToUse)
    , options (optionsToUse)
{
}

FileDownload::~FileDownload()
{
    // Cancel comes first so that a blocked connect or read returns. removeJob then waits without a
    // time limit for runJob to end, because the job refers to this object.
    Cancel();
    pool.removeJob (this, true, -1);
}

void FileDownload::Cancel()
{
    const std::lock_guard<std::mutex> lock (streamLock);
    cancelled = true;

    if (stream != nullptr)
        stream->cancel();
}

juce::ThreadPoolJob::JobStatus FileDownload::runJob()
{
    auto ok = false;

    try
    {
        ok = Download();
    }
    catch (...)
    {
        // Memory or the file system: this download fails, the load with it, nothing else.
    }

    // succeeded is stored before finished, so a poller that sees finished also sees the result.
    succeeded.store (ok);
    finished.store (true);
    return jobHasFinished;
}

bool FileDownload::Download()
{
    auto address = url;

    for (int redirects = 0;; ++redirects)
    {
        // Each hop gets a fresh request on the stack. It must be unregistered before it is
        // destroyed, which the registration below does.
        juce::WebInputStream request (address, false);
        // Redirects are followed below, where their destination can be checked first; the
        // connection time-out also ends a transfer that stalls for as long.
        request.withNumRedirectsToFollow (0).withConnectionTimeout (
            juce::jmax (1, options.stallTimeoutMilliseconds));

        {
            const std::lock_guard<std::mutex> lock (streamLock);

            // This is checked under the same lock Cancel takes. A Cancel that comes before this
            // point stops the download, and one that comes after finds the stream to cancel.
            if (cancelled || shouldExit())
                return false;

            stream = &request;
        }

        const StreamRegistration registration (streamLock, stream);
        const auto connected = request.connect (nullptr);
        statusCode.store (request.getStatusCode());

        if (!connected || shouldExit() || request.isError())
            return false;

        if (IsRedirect (statusCode.load()))
        {
            // Once maximumRedirects hops have been used, a further redirect fails the download
            // instead of being followed.
            const auto next =
                redirects < options.maximumRedirects
                    ? FollowRedirect (address, request.getResponseHeaders().getValue ("Location", {}))
                    : std::nullopt;

            if (!next.has_value())
                return false;

            address = *next;
            continue;
        }

        const auto type = request.getResponseHeaders().getValue ("Content-Type", {});

        // An HTML Content-Type is refused here; Receive checks the body as well.
        if (statusCode.load() < 200 || statusCode.load() > 299
            || type.trim().startsWithIgnoreCase ("text/html"))
            return false;

        return Receive (request);
    }
}

bool FileDownload::Receive (juce::WebInputStream& request)
{
    // announced is negative when the server gives no length. The budget is then taken chunk by
    // chunk instead of all at once.
    const auto announced = request.getTotalLength();
    const auto take = [this] (juce::int64 bytes)
    {
        return options.budget == nullptr || options.budget->Take (bytes);
    };

    // A header that announces too much is refused before a byte of the body is read.
    if (announced > options.maximumBytes || (announced >= 0 && !take (announced)))
        return false;

    auto ok = true;
    juce::int64 written = 0;

    {
        juce::FileOutputStream output (target);
        // FileOutputStream appends to an existing file, so the stream is rewound and truncated
        // before anything is written.
        ok = output.openedOk() && output.setPosition (0) && output.truncate().wasOk();
        constexpr int bufferSize = 1 << 15;
        juce::HeapBlock<char> buffer (bufferSize);

        while (ok && !shouldExit() && !request.isExhausted())
        {
            const auto read = request.read (buffer.get(), bufferSize);

            // The checks run in order before each write: a read error, the end of the data, the
            // per-file and announced limits, the budget when no length was announced, and HTML in
            // the first chunk only.
            if (read < 0 || request.isError())
                ok = false;
            else if (read == 0)
                break;
            else if (written + read > options.maximumBytes || (announced >= 0 && written + read > announced))
                ok = false;
            else if (announced < 0 && !take (read))
                ok = false;
            else if (written == 0 && LooksLikeHtml (buffer.get(), read))
                ok = false;
            else if (!output.write (buffer.get(), static_cast<size_t> (read)))
                ok = false;
            else
                written += read;
        }

        output.flush();
        // The stream is flushed before its status is read, so a failure in the last write is
        // caught.
        ok = ok && output.getStatus().wasOk();
    }

    // A body shorter than announced fails the download, as does a requested stop or a stream
    // error, even when every write succeeded.
    return ok && !shouldExit() && !request.isError() && (announced < 0 || written == announced);
}
