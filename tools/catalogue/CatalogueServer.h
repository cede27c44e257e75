#pragma once

#include "Catalogue.h"

#include "editor/PageServer.h"

#include <memory>
#include <optional>
#include <string>

namespace boost::asio
{
class thread_pool;
}

/** Serves a Catalogue over HTTP as the content servers the page and the plug-in's downloader speak
    to, all on one origin:

        GET /api/vessas?page=P&pageSize=S&search=T    {"data": [...], "count": N}
        GET /images/<vessaId>/<imageId>.jpeg
        GET /profiles/<userId>.jpeg
        GET /irs/<vessaId>/<irId>/<centre|left|right>.wav

    HEAD is answered as GET, without the body. The page runs on another origin, so every answer
    allows any origin and a preflight (OPTIONS) is answered. A query that is not well formed
    answers 400; anything not published, 404. Requests are answered on worker threads; a file is
    then streamed from disk by the server as the client takes it, never held whole in memory.

    Answers are made for caches in front, a web server's or a browser's: files carry an ETag of
    their size and modification time and a Last-Modified, may be kept 5 minutes and are then asked
    for again; they answer If-None-Match and If-Modified-Since with 304 and one byte range with 206
    (416 past the end). A search carries an ETag of its bytes, may be kept 10 seconds, and answers
    a matching If-None-Match with 304. Nothing is marked immutable: a folder read again may change
    a file under the same address. */
class CatalogueServer
{
public:
    struct Settings
    {
        std::string address = "127.0.0.1";
        int port = 0;
        /** A public server has many readers, each holding a few connections. */
        std::size_t maxConnections = 1000;
        /** Connections from one peer address at once; 0 (the default) for no cap. A proxy in front
            arrives as one peer, so set it only when clients connect directly. */
        std::size_t maxConnectionsPerPeer = 0;
    };

    /** Throws std::runtime_error when it cannot listen. */
    CatalogueServer (std::shared_ptr<const Catalogue> catalogue, const Settings& settings);
    ~CatalogueServer();

    CatalogueServer (const CatalogueServer&) = delete;
    CatalogueServer& operator= (const CatalogueServer&) = delete;

    /** Serves another reading of the folder from the next request on; any thread. */
    void Replace (std::shared_ptr<const Catalogue> newCatalogue);

    /** "http://<address>:<port>" */
    std::string GetOrigin() const;
    int GetPort() const noexcept;

    struct Query
    {
        int page = 1;
        int pageSize = 10;
        std::string search;
    };

    /** The search's parameters, or nothing when the query is not well formed. */
    static std::optional<Query> ParseQuery (const std::string& query);

private:
    void Answer (const PageServer::Request& request, const PageServer::Responder& respond) const;

    std::shared_ptr<const Catalogue> catalogue;
    std::unique_ptr<boost::asio::thread_pool> workers;
    std::unique_ptr<PageServer> server;
};
