/*
 * Runs the loopback HTTP server declared alongside it. Start binds a listener on a free port and
 * runs Listen on its own thread. Listen hands each accepted socket to a new thread running Answer.
 * Answer reads the request head byte by byte, records the path, looks up its Route under the
 * shared mutex, then writes a head and body shaped by that route's flags. The mutex guards routes,
 * requests and the list of connection threads. `running` is the stop signal every loop polls: Stop
 * clears it, closes the listener, and joins the listen thread before the connection threads, so no
 * thread can be added after the swap.
 */
#include "support/LocalHttpServer.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <utility>

namespace
{
// Maps the status codes the routes use to their reason phrases; any other code gets a generic word
// so the status line still has three parts.
const char* ReasonFor (int status)
{
    switch (status)
    {
        case 200:
            return "OK";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

/** False once the client has gone: a client that gives up mid-body must not raise SIGPIPE here. */
bool SendAll (juce::StreamingSocket& socket, const char* data, std::size_t size)
{
    // Loops because send may write fewer bytes than asked. Each call is capped at 65536 bytes, and
    // MSG_NOSIGNAL makes a closed peer show up as an error return instead of a signal.
    while (size > 0)
    {
        const auto sent =
            ::send (socket.getRawSocketHandle(), data, std::min<std::size_t> (size, 1 << 16), MSG_NOSIGNAL);
        // Zero or negative means the peer has gone or the socket failed, so the caller stops
        // sending.
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t> (sent);
    }
    return true;
}
} // namespace

LocalHttpServer::LocalHttpServer() = default;

LocalHttpServer::~LocalHttpServer()
{
    // Stop returns at once when already stopped, so a test that called Stop itself is not joined
    // twice.
    Stop();
}

bool LocalHttpServer::Start()
{
    // Port 0 lets the system pick a free port, and binding to the loopback address keeps the
    // server off other interfaces.
    if (!listener.createListener (0, "127.0.0.1"))
        return false;

    port = listener.getBoundPort();
    // Set before the thread starts, so Listen's loop does not exit on its first check.
    running = true;
    listenThread = std::thread ([this] { Listen(); });
    return true;
}

void LocalHttpServer::Stop()
{
    // exchange makes Stop act only once: a second call, or the destructor after an explicit Stop,
    // sees false and returns.
    if (!running.exchange (false))
        return;

    // Closed before the join so that Listen, which waits for the next connection, can leave that
    // wait and see that running is false.
    listener.close();
    if (listenThread.joinable())
        listenThread.join();

    // The threads are swapped out under the mutex and joined outside it, because Answer threads
    // take the same mutex and could not finish while the join held it.
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        threads.swap (connectionThreads);
    }
    // Each connection thread can end because its read loop, its send loop and holdOpen all poll
    // running, which is already false.
    for (auto& thread : threads)
        thread.join();
}

juce::String LocalHttpServer::GetBaseUrl() const
{
    // Meaningful only after a successful Start; before that, port is 0.
    return "http://127.0.0.1:" + juce::String (port);
}

void LocalHttpServer::SetRoute (const std::string& path, Route route)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A later route for the same path replaces the earlier one, even while other connections are
    // being answered.
    routes[path] = std::move (route);
}

void LocalHttpServer::SetFile (const std::string& path, const juce::File& file,
                               const std::string& contentType)
{
    juce::MemoryBlock data;
    // The whole file is read now, so later changes to it on disk do not reach the served body.
    file.loadFileAsData (data);
    Route route;
    route.contentType = contentType;
    route.body.assign (static_cast<const char*> (data.getData()), data.getSize());
    SetRoute (path, std::move (route));
}

std::vector<std::string> LocalHttpServer::GetRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Returns a copy, so the caller can inspect it while connections keep appending.
    return requests;
}

void LocalHttpServer::ClearRequests()
{
    const std::lock_guard<std::mutex> lock (mutex);
    requests.clear();
}

void LocalHttpServer::Listen()
{
    while (running)
    {
        // Blocks until a client connects. A null result just goes round to test running again.
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            continue;

        const std::lock_guard<std::mutex> lock (mutex);
        // The raw pointer is released into the lambda so the socket outlives this loop pass;
        // Answer takes it back into a unique_ptr, which frees it when the thread's work ends.
        connectionThreads.emplace_back ([this, c = connection.release()]
                                        { Answer (std::unique_ptr<juce::StreamingSocket> (c)); });
    }
}

void LocalHttpServer::Answer (std::unique_ptr<juce::StreamingSocket> connection)
{
    // Counts the connection and raises the peak with a compare-exchange loop that retries only
    // while this count is still higher. For example, with open 3 and peak 2 the exchange stores 3;
    // if another thread stored 4 first, peak is reloaded as 4 and the loop stops.
    const auto open = ++openConnections;
    auto peak = peakConnections.load();
    while (open > peak && !peakConnections.compare_exchange_weak (peak, open))
    {
    }

    // Uncounted before the last piece of a body goes out: a client can open its next connection
    // only after receiving it, so one client's downloads in a row never count as two at once.
    struct Counted
    {
        std::atomic<int>& count;
        bool ended = false;
        // End is idempotent: once sendBody has uncounted the connection, the destructor does not
        // decrement it a second time.
        void End()
        {
            if (!std::exchange (ended, true))
                --count;
        }
        ~Counted() { End(); }
    } counted { openConnections };

    std::string header;
    char byte = 0;

    // Read the request head; tests never send a body.
    while (running && header.find ("\r\n\r\n") == std::string::npos && header.size() < 16384)
    {
        // Waits at most 100 ms for data, so a Stop during a silent client is noticed on the next
        // pass.
        const int ready = connection->waitUntilReady (true, 100);
        // A negative result is a socket error, and the connection is dropped without an answer.
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        // Reads one byte at a time, so reading stops exactly at the blank line and no byte past
        // the head is consumed. A head over 16384 bytes stops the loop, and parsing goes on with
        // what was read.
        if (connection->read (&byte, 1, false) != 1)
            return;
        header += byte;
    }

    // The framework's non-blocking read left the socket so; a send must wait for room instead of
    // failing as if the client had gone, which would cut every large body short.
    const auto handle = connection->getRawSocketHandle();
    // Clearing only O_NONBLOCK keeps the socket's other status flags as they were.
    fcntl (handle, F_SETFL, fcntl (handle, F_GETFL, 0) & ~O_NONBLOCK);

    // The path lies between the first two spaces of the request line; for example, "GET /a.txt?x=1
    // HTTP/1.1" gives "/a.txt?x=1".
    const auto firstSpace = header.find (' ');
    const auto secondSpace = header.find (' ', firstSpace + 1);
    // A head with fewer than two spaces, including the empty one left when Stop interrupts the
    // read, gets no answer.
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return;

    auto path = header.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    // With no '?', find returns npos and substr keeps the whole path; "/a.txt?x=1" becomes
    // "/a.txt".
    path = path.substr (0, path.find ('?'));

    Route route;
    bool found = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Recorded before the lookup, so unknown paths also appear in GetRequests.
        requests.push_back (path);
        if (const auto it = routes.find (path); it != routes.end())
        {
            // The route is copied out so it can be used after the lock is released, even if
            // SetRoute replaces it meanwhile.
            route = it->second;
            found = true;
        }
    }

    if (!found)
    {
        route.status = 404;
        route.contentType = "text/plain";
        route.body = "not found";
    }

    // Sleeps in 20 ms steps until Stop, so a held-open connection ends shortly after running turns
    // false.
    const auto holdOpen = [this]
    {
        while (running)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    };

    if (route.hang)
    {
        // A hanging route sends nothing at all, not even the status line.
        holdOpen();
        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string (route.status) + " " + ReasonFor (route.status)
                       + "\r\nContent-Type: " + route.contentType + "\r\n";
    for (const auto& [name, value] : route.headers)
        head += name + ": " + value + "\r\n";
    // An endless body has no fixed length, so it never gets a Content-Length.
    if (route.announceLength && !route.endless)
        head += "Content-Length: " + std::to_string (route.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    // truncateTo shortens only what is sent, while Content-Length still announces the full body.
    // For example, a 1000-byte body with truncateTo 300 announces 1000 and sends 300. A truncateTo
    // above the body size sends the whole body.
    const auto bodySize =
        route.truncateTo > 0 ? std::min (route.truncateTo, route.body.size()) : route.body.size();
    const auto sendBody = [&]
    {
        // Without chunkBytes the body goes in one piece. The max with 1 keeps the step non-zero
        // for an empty body, and then the loop runs no times.
        const auto piece = route.chunkBytes > 0 ? route.chunkBytes : std::max<std::size_t> (bodySize, 1);

        // For example, bodySize 10 with chunkBytes 4 sends pieces of 4, 4 and 2 bytes.
        for (std::size_t sent = 0; sent < bodySize && running; sent += piece)
        {
            if (route.chunkDelayMilliseconds > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (route.chunkDelayMilliseconds));
            // The connection is uncounted just before its final piece, but not for endless or
            // stalling routes, which stay counted until Answer returns.
            if (sent + piece >= bodySize && !route.endless && !route.stallAfterBody)
                counted.End();
            // Returns false as soon as the client has gone, which also ends the endless loop
            // below.
            if (!SendAll (*connection, route.body.data() + sent, std::min (piece, bodySize - sent)))
                return false;
        }

        return true;
    };

    if (SendAll (*connection, head.data(), head.size()) && sendBody())
    {
        // An endless route repeats the whole body, or its truncated part, until a send fails or
        // Stop is called. An empty body is not repeated, since each pass would send nothing.
        while (route.endless && bodySize > 0 && running && sendBody())
        {
        }

        // Reached only when the head and the body were both sent in full.
        if (route.stallAfterBody)
            holdOpen();
    }

    connection->close();
}
