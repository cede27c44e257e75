#include "support/LocalHttpServer.h"

namespace
{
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

bool SendAll (juce::StreamingSocket& socket, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const int sent = socket.write (data, static_cast<int> (std::min<std::size_t> (size, 1 << 16)));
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
    Stop();
}

bool LocalHttpServer::Start()
{
    if (!listener.createListener (0, "127.0.0.1"))
        return false;

    port = listener.getBoundPort();
    running = true;
    listenThread = std::thread ([this] { Listen(); });
    return true;
}

void LocalHttpServer::Stop()
{
    if (!running.exchange (false))
        return;

    listener.close();
    if (listenThread.joinable())
        listenThread.join();

    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        threads.swap (connectionThreads);
    }
    for (auto& thread : threads)
        thread.join();
}

juce::String LocalHttpServer::GetBaseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

void LocalHttpServer::SetRoute (const std::string& path, Route route)
{
    const std::lock_guard<std::mutex> lock (mutex);
    routes[path] = std::move (route);
}

void LocalHttpServer::SetFile (const std::string& path, const juce::File& file,
                               const std::string& contentType)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    Route route;
    route.contentType = contentType;
    route.body.assign (static_cast<const char*> (data.getData()), data.getSize());
    SetRoute (path, std::move (route));
}

std::vector<std::string> LocalHttpServer::GetRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

std::vector<std::string> LocalHttpServer::GetRequestTargets() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return targets;
}

void LocalHttpServer::ClearRequests()
{
    const std::lock_guard<std::mutex> lock (mutex);
    requests.clear();
    targets.clear();
}

void LocalHttpServer::Listen()
{
    while (running)
    {
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            continue;

        const std::lock_guard<std::mutex> lock (mutex);
        connectionThreads.emplace_back ([this, c = connection.release()]
                                        { Answer (std::unique_ptr<juce::StreamingSocket> (c)); });
    }
}

void LocalHttpServer::Answer (std::unique_ptr<juce::StreamingSocket> connection)
{
    std::string header;
    char byte = 0;

    // Read the request head; tests never send a body.
    while (running && header.find ("\r\n\r\n") == std::string::npos && header.size() < 16384)
    {
        const int ready = connection->waitUntilReady (true, 100);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        if (connection->read (&byte, 1, false) != 1)
            return;
        header += byte;
    }

    const auto firstSpace = header.find (' ');
    const auto secondSpace = header.find (' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return;

    const auto target = header.substr (firstSpace + 1, secondSpace - firstSpace - 1);
    const auto path = target.substr (0, target.find ('?'));

    Route route;
    bool found = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (path);
        targets.push_back (target);
        if (const auto it = routes.find (path); it != routes.end())
        {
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

    if (route.hang)
    {
        while (running)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        return;
    }

    const std::string head =
        "HTTP/1.1 " + std::to_string (route.status) + " " + ReasonFor (route.status) + "\r\nContent-Type: "
        + route.contentType + "\r\nContent-Length: " + std::to_string (route.body.size())
        + (route.anyOrigin ? "\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: *" : "")
        + "\r\nConnection: close\r\n\r\n";
    const auto bodySize =
        route.truncateTo > 0 ? std::min (route.truncateTo, route.body.size()) : route.body.size();

    if (SendAll (*connection, head.data(), head.size()))
        SendAll (*connection, route.body.data(), bodySize);

    connection->close();
}
