#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A small HTTP/1.1 server on 127.0.0.1 for tests that download: it serves canned answers by path
    and records every request, so a test can check what was fetched and how a client copes with
    errors, wrong content, truncated bodies and servers that never answer.

    Start picks a free port. Each connection is answered on its own thread; Stop (or the destructor)
    closes the listener and joins every thread, also those held open by a `hang` route. */
class LocalHttpServer
{
public:
    struct Route
    {
        int status = 200;
        std::string contentType = "application/octet-stream";
        std::string body;
        bool hang = false;              // accept the request and never answer
        std::size_t truncateTo = 0;     // when non-zero, promise the whole body but send only this much
        bool announceLength = true;     // false: no Content-Length; closing the connection ends the body
        bool stallAfterBody = false;    // hold the connection open, silent, once the (truncated) body is sent
        bool endless = false;           // send the body again and again until the client leaves
        std::size_t chunkBytes = 0;     // when non-zero, send the body in pieces this large...
        int chunkDelayMilliseconds = 0; // ...each after this pause
        /** Sent after Content-Type, in this order. */
        std::vector<std::pair<std::string, std::string>> headers {};
    };

    LocalHttpServer();
    ~LocalHttpServer();

    bool Start();
    void Stop();

    int GetPort() const noexcept { return port; }
    juce::String GetBaseUrl() const;

    /** Paths are matched exactly, without the query string; anything else gets a 404. */
    void SetRoute (const std::string& path, Route route);
    void SetFile (const std::string& path, const juce::File& file, const std::string& contentType);

    /** Every request path received so far (without the query string), in order of arrival. */
    std::vector<std::string> GetRequests() const;
    void ClearRequests();

    /** The most connections open at once since the start or the last reset, to show a client's
        concurrency; a connection counts from its acceptance until the last piece of its answer's
        body is about to go (or the answer ends). */
    int GetPeakConnections() const noexcept { return peakConnections.load(); }
    void ResetPeakConnections() noexcept { peakConnections.store (openConnections.load()); }

private:
    void Listen();
    void Answer (std::unique_ptr<juce::StreamingSocket> connection);

    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> running { false };
    std::atomic<int> openConnections { 0 }, peakConnections { 0 };
    std::thread listenThread;

    mutable std::mutex mutex;
    std::map<std::string, Route> routes;
    std::vector<std::string> requests;
    std::vector<std::thread> connectionThreads;
};
