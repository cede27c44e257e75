#pragma once

#include "editor/PageServer.h"
#include "foundation/MessageThreadPoster.h"

#include <boost/signals2.hpp>
#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/** The native half of the editor's page: it serves the page and carries native-function calls,
    their completions, events and the parameter sliders between the page and the relays.

    It exists before any browser and without one: the editor's embedded browser and any web
    browser pointed at getResourceProviderRoot() are both just pages connected to it. Underneath
    is a PageServer on 127.0.0.1 (see there for the token, the origin checks and the limits).

    Threads: construct, SetOptions, emit events and destroy on the message thread. Every native
    function, event listener and the resource provider is called on the message thread;
    completions may be called later, also from the message thread (a completion called from
    another thread is handed to the message thread). After the bridge is destroyed, late
    completions are dropped.

    Messages on the WebSocket are JSON objects with a "type":
    - page to native: {"type":"call","id":N,"name":F,"args":[...]} and
      {"type":"event","name":E,"payload":P};
    - native to page: {"type":"init","functions":[...],"data":{...}} when the page connects,
      {"type":"complete","id":N,"result":R} or {"type":"complete","id":N,"error":TEXT},
      {"type":"event","name":E,"payload":P}, and {"type":"error","message":TEXT} for a message
      that could not be read at all. */
class WebBridge
{
public:
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;
    using NativeEventListener = std::function<void (const juce::var&)>;

    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    /** Takes the path of a request below the root ("/", "/assets/x.js"); nothing means not found. */
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String& path)>;

    /** What the relays contribute, built as a chain of copies. */
    class Options
    {
    public:
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const;
        /** Registers a function the page can call; names must be unique. */
        [[nodiscard]] Options withNativeFunction (const juce::Identifier& name,
                                                  NativeFunction function) const;
        /** Listens to an event the page emits, such as a slider's. */
        [[nodiscard]] Options withEventListener (const juce::Identifier& eventId,
                                                 NativeEventListener listener) const;
        [[nodiscard]] Options withResourceProvider (ResourceProvider provider) const;
        /** Data the page receives when it connects: the values given for one name form a list. */
        [[nodiscard]] Options withInitialisationData (const juce::String& name, const juce::var& value) const;

        bool IsNativeIntegrationEnabled() const noexcept { return nativeIntegration; }
        const std::map<juce::String, NativeFunction>& GetNativeFunctions() const noexcept
        {
            return functions;
        }

    private:
        friend class WebBridge;

        bool nativeIntegration = false;
        std::map<juce::String, NativeFunction> functions;
        std::multimap<juce::String, NativeEventListener> listeners;
        ResourceProvider provider;
        std::map<juce::String, juce::Array<juce::var>> initialisationData;
    };

    struct Settings
    {
        int port = 0;
        PageServer::Limits limits;
        /** Other origins allowed to open the WebSocket, such as the page's development server. */
        std::vector<std::string> extraOrigins;
    };

    /** Starts the page server; throws std::runtime_error when it cannot listen. */
    WebBridge();
    explicit WebBridge (Settings settings);
    ~WebBridge();

    WebBridge (const WebBridge&) = delete;
    WebBridge& operator= (const WebBridge&) = delete;

    /** Installs what the relays built. Pages that connected before get the new data only on
        reconnecting; the editor calls this once, before it shows the page. */
    void SetOptions (Options newOptions);

    /** The page's exact address, "http://127.0.0.1:<port>/<token>/". It holds the access token:
        hand it only to a browser, never to a log. */
    juce::String getResourceProviderRoot() const;

    /** Sends an event to every connected page; with none connected it is dropped, not queued. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload);

    /** Like emitEventIfBrowserIsVisible, but while a page's own message is being handled that page
        is left out: a change a page made is not echoed back to it, where a late echo would undo
        its newer changes. */
    void emitEventToOtherPages (const juce::Identifier& eventId, const juce::var& payload);

    /** Handles `text` as a message from a page that is not connected: its calls run, and their
        answers and errors go nowhere. Lets the page-message fuzzer drive the relays without a
        socket. Message thread. */
    void ReceiveFromDetachedPage (const std::string& text);

    bool IsPageConnected() const noexcept { return !pages.empty(); }

    /** The Content-Security-Policy every answer carries: scripts, styles, fonts and everything
        else from the page's own origin only; connections also to the page's WebSocket and, like
        images, to any http or https origin, since the user may choose a catalogue while the page is
        open. */
    static std::string BuildContentSecurityPolicy (const std::string& pageOrigin);
    int GetPort() const noexcept { return server->GetPort(); }

    /** Fires on the message thread when a page's connection ends, so a relay can finish what that
        page left open (a slider drag, for one). */
    boost::signals2::signal<void()> pageDisconnected;

private:
    using ConnectionId = PageServer::ConnectionId;

    void Opened (ConnectionId connection);
    void Closed (ConnectionId connection);
    void Receive (ConnectionId connection, const std::string& text);
    void Call (ConnectionId connection, const nlohmann::json& message);
    void Emit (ConnectionId connection, const nlohmann::json& message);
    void Serve (const std::string& path, const PageServer::Responder& respond) const;
    void Send (ConnectionId connection, const nlohmann::json& message);
    void SendError (ConnectionId connection, const std::string& text);

    void Broadcast (const juce::Identifier& eventId, const juce::var& payload,
                    std::optional<ConnectionId> except);

    Options options;
    std::set<ConnectionId> pages;
    std::optional<ConnectionId> sender;
    std::string contentSecurityPolicy;
    std::shared_ptr<const char> alive = std::make_shared<const char> ('\0');
    MessageThreadPoster poster;
    // Last, so that it stops (and its thread stops posting) before anything above goes.
    std::unique_ptr<PageServer> server;
};
