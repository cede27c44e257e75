/*
 * Joins the page, which PageServer serves over HTTP and a WebSocket, to the native functions,
 * event listeners and resource provider collected in Options. The server's handlers run on its I/O
 * thread and only post work to the message thread. There, Serve answers resource requests, Opened
 * sends each new page an init message, and Receive parses a page's message and routes it to Call
 * or Emit. A call's answer goes through a CallCompletion that sends at most once, from any thread,
 * and only while the bridge lives. Events to pages go out through Broadcast.
 */
#include "editor/WebBridge.h"

#include "editor/PageJson.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace
{
/** Answers one call once: a result, or an error text the page can log. */
class CallCompletion
{
public:
    using Deliver = std::function<void (nlohmann::json)>;

    CallCompletion (std::int64_t callId, Deliver deliverToPage)
        : id (callId)
        , deliver (std::move (deliverToPage))
    {
    }

    void Complete (const juce::var& result)
    {
        // exchange lets the first of Complete or Fail win, even across threads. A handler that
        // answers twice, or answers and then throws, sends only its first answer.
        if (!done.exchange (true))
            deliver ({ { "type", "complete" }, { "id", id }, { "result", PageJson::FromVar (result) } });
    }

    void Fail (const std::string& error)
    {
        if (!done.exchange (true))
            deliver ({ { "type", "complete" }, { "id", id }, { "error", error } });
    }

private:
    const std::int64_t id;
    const Deliver deliver;
    std::atomic<bool> done { false };
};

// The pointer points into the message itself and is valid only while that JSON lives. It is null
// when the key is absent or its value is not a string.
const std::string* FindString (const nlohmann::json& object, const char* key)
{
    const auto found = object.find (key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}
} // namespace

// Each with… method returns a changed copy and leaves this Options untouched, so calls can be
// chained on a const Options.
WebBridge::Options WebBridge::Options::withNativeIntegrationEnabled (bool enabled) const
{
    auto copy = *this;
    copy.nativeIntegration = enabled;
    return copy;
}

WebBridge::Options WebBridge::Options::withNativeFunction (const juce::Identifier& name,
                                                           NativeFunction function) const
{
    auto copy = *this;
    // emplace keeps the first handler under a name. A second registration under the same name is
    // dropped, and asserts in debug builds.
    const bool added = copy.functions.emplace (name.toString(), std::move (function)).second;
    jassert (added); // every native function has one name and one handler
    juce::ignoreUnused (added);
    return copy;
}

WebBridge::Options WebBridge::Options::withEventListener (const juce::Identifier& eventId,
                                                          NativeEventListener listener) const
{
    auto copy = *this;
    // Unlike functions, several listeners may share one event id; Emit calls every one of them.
    copy.listeners.emplace (eventId.toString(), std::move (listener));
    return copy;
}

WebBridge::Options WebBridge::Options::withResourceProvider (ResourceProvider resourceProvider) const
{
    auto copy = *this;
    copy.provider = std::move (resourceProvider);
    return copy;
}

WebBridge::Options WebBridge::Options::withInitialisationData (const juce::String& name,
                                                               const juce::var& value) const
{
    auto copy = *this;
    // Values under one name accumulate into an array, which Opened sends under that name in
    // "data".
    copy.initialisationData[name].add (value);
    return copy;
}

WebBridge::WebBridge()
    : WebBridge (Settings {})
{
}

WebBridge::WebBridge (Settings settings)
{
    PageServer::Settings serverSettings;
    serverSettings.port = settings.port;
    serverSettings.limits = settings.limits;
    serverSettings.extraOrigins = std::move (settings.extraOrigins);

    // These run on the server's I/O thread: they only hand the work to the message thread.
    PageServer::Handlers handlers;
    // Only the path and the responder travel to the message thread; this handler itself returns at
    // once.
    handlers.request = [this] (std::string path, PageServer::Responder respond)
    {
        poster.Post ([this, path = std::move (path), respond = std::move (respond)]
                     { Serve (path, respond); });
    };
    handlers.socketOpened = [this] (ConnectionId connection)
    {
        poster.Post ([this, connection] { Opened (connection); });
    };
    handlers.socketClosed = [this] (ConnectionId connection)
    {
        poster.Post ([this, connection] { Closed (connection); });
    };
    // The hold travels with the message and is dropped once the message thread has handled it
    // (or once the post is dropped), which lets the page's next message in.
    handlers.socketMessage = [this] (ConnectionId connection, std::string text, PageServer::MessageHold hold)
    {
        poster.Post ([this, connection, text = std::move (text), hold = std::move (hold)]
                     { Receive (connection, text); });
    };

    // The handlers are moved into the server whole. The policy needs the server's origin, so it is
    // built afterwards.
    server = std::make_unique<PageServer> (std::move (serverSettings), std::move (handlers));
    contentSecurityPolicy = BuildContentSecurityPolicy (server->GetOrigin());
}

WebBridge::~WebBridge()
{
    // Reset explicitly so that the server, whose handlers capture this bridge, is gone before any
    // other member is destroyed.
    server.reset();
}

std::string WebBridge::BuildContentSecurityPolicy (const std::string& pageOrigin)
{
    // 'self' covers the socket in current browsers; the ws: origin is named for those before.
    const auto socketOrigin = "ws://" + pageOrigin.substr (pageOrigin.find ("://") + 3);

    // The catalogue is the user's to choose while the page is open, and a document keeps the
    // policy it was loaded with: data and pictures may come from any web origin. Code, styles and
    // fonts still come from the page alone.
    return "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' http: "
           "https:"
           "; connect-src 'self' "
           + socketOrigin
           + " http: https:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

void WebBridge::SetOptions (Options newOptions)
{
    // Replaces the functions, listeners, provider and data all at once. A page that is already
    // open keeps the function list from its init message.
    options = std::move (newOptions);
}

juce::String WebBridge::getResourceProviderRoot() const
{
    return server->GetRootUrl();
}

void WebBridge::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    // Every open page gets the event; no page is excepted.
    Broadcast (eventId, payload, std::nullopt);
}

void WebBridge::emitEventToOtherPages (const juce::Identifier& eventId, const juce::var& payload)
{
    // Within a listener that Emit runs, sender is the page that sent the event, so an event
    // re-emitted from there skips that page.
    Broadcast (eventId, payload, sender);
}

void WebBridge::Broadcast (const juce::Identifier& eventId, const juce::var& payload,
                           std::optional<ConnectionId> except)
{
    if (pages.empty())
        return;

    // The message is serialised once for all pages, with invalid UTF-8 replaced rather than thrown
    // about.
    const auto text = nlohmann::json {
        { "type", "event" },
        { "name", eventId.toString().toStdString() },
        { "payload", PageJson::FromVar (payload) }
    }.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);

    // Comparing against a std::nullopt except is never equal, so every page receives the message.
    for (const auto page : pages)
        if (page != except)
            server->Send (page, text);
}

void WebBridge::Opened (ConnectionId connection)
{
    pages.insert (connection);

    auto functions = nlohmann::json::array();

    // With native integration off, the page learns of no functions, and Receive refuses all its
    // messages.
    if (options.nativeIntegration)
        for (const auto& [name, function] : options.functions)
            functions.push_back (name.toStdString());

    auto data = nlohmann::json::object();

    // Each name maps to the array of every value added under it: two withInitialisationData ("a",
    // …) calls give "a": [first, second].
    for (const auto& [name, values] : options.initialisationData)
        data[name.toStdString()] = PageJson::FromVar (juce::var (values));

    Send (connection, { { "type", "init" }, { "functions", functions }, { "data", data } });
}

void WebBridge::Closed (ConnectionId connection)
{
    // Only a known connection fires pageDisconnected. A close for an id that never opened, or a
    // second close, signals nothing.
    if (pages.erase (connection) > 0)
        pageDisconnected();
}

void WebBridge::ReceiveFromDetachedPage (const std::string& text)
{
    // The server hands out ids from 1 upwards and drops what is sent to an id it does not hold.
    constexpr auto detached = std::numeric_limits<ConnectionId>::max();
    // Messages from the detached page go through the same parsing and routing as a socket's.
    Receive (detached, text);
}

void WebBridge::Receive (ConnectionId connection, const std::string& text)
{
    nlohmann::json message;

    try
    {
        // TooDeep is caught first, so its more specific message reaches the page instead of the
        // general parse error.
        message = PageJson::Parse (text);
    }
    catch (const PageJson::TooDeep& tooDeep)
    {
        SendError (connection, tooDeep.what());
        return;
    }
    catch (const std::exception&)
    {
        SendError (connection, "the message is not valid JSON");
        return;
    }

    if (!message.is_object())
    {
        SendError (connection, "a message must be a JSON object");
        return;
    }

    if (!options.nativeIntegration)
    {
        SendError (connection, "this page has no native functions or events");
        return;
    }

    const auto* type = FindString (message, "type");

    if (type != nullptr && *type == "call")
        Call (connection, message);
    else if (type != nullptr && *type == "event")
        Emit (connection, message);
    else
        SendError (connection, "a message's \"type\" must be \"call\" or \"event\"");
}

void WebBridge::Call (ConnectionId connection, const nlohmann::json& message)
{
    const auto id = message.find ("id");

    // Without a usable id no answer could be matched to the call, so this goes out as a plain
    // error message, not as a completion.
    if (id == message.end() || !id->is_number_integer())
    {
        SendError (connection, "a call needs an integer \"id\"");
        return;
    }

    // The completion is built before the name and args are checked, so every later failure is
    // answered under the call's id.
    auto completion = std::make_shared<CallCompletion> (
        id->get<std::int64_t>(),
        [this, weak = std::weak_ptr<const char> (alive), connection] (nlohmann::json answer)
        {
            // The delivery checks alive again when it runs, so an answer that comes after the
            // bridge is destroyed sends nothing.
            auto deliver = [this, weak, connection, answer = std::move (answer)]
            {
                if (weak.lock() != nullptr)
                    Send (connection, answer);
            };

            // On the message thread the answer is sent at once. From any other thread it is
            // posted, which keeps every Send on the message thread.
            if (juce::MessageManager::existsAndIsCurrentThread())
                deliver();
            else
                juce::MessageManager::callAsync (std::move (deliver));
        });

    const auto* name = FindString (message, "name");

    if (name == nullptr)
    {
        completion->Fail ("a call needs a string \"name\"");
        return;
    }

    const auto function = options.functions.find (juce::String::fromUTF8 (name->c_str()));

    if (function == options.functions.end())
    {
        completion->Fail ("there is no native function \"" + *name + "\"");
        return;
    }

    juce::Array<juce::var> arguments;

    // A missing "args" means no arguments, but an "args" that is present and not an array is
    // refused.
    if (const auto args = message.find ("args"); args != message.end())
    {
        if (!args->is_array())
        {
            completion->Fail ("a call's \"args\" must be an array");
            return;
        }

        for (const auto& argument : *args)
            arguments.add (PageJson::ToVar (argument));
    }

    try
    {
        // The handler may complete now or later, from any thread; its lambda's copy of the shared
        // completion keeps the completion alive.
        function->second (arguments,
                          [completion] (const juce::var& result) { completion->Complete (result); });
    }
    catch (const std::exception& failure)
    {
        // A handler that throws before completing gets the exception's text as its answer, such as
        // a RelayArgument::Invalid message. One that already completed keeps its first answer.
        completion->Fail (*name + " failed: " + failure.what());
    }
    catch (...)
    {
        completion->Fail (*name + " failed");
    }
}

void WebBridge::Emit (ConnectionId connection, const nlohmann::json& message)
{
    const auto* name = FindString (message, "name");

    if (name == nullptr)
    {
        SendError (connection, "an event needs a string \"name\"");
        return;
    }

    const auto payloadField = message.find ("payload");
    const auto payload = payloadField != message.end() ? PageJson::ToVar (*payloadField) : juce::var();
    const auto [first, last] = options.listeners.equal_range (juce::String::fromUTF8 (name->c_str()));

    // An event nobody listens to (the page's report of the control under the mouse) is ignored.
    const juce::ScopedValueSetter<std::optional<ConnectionId>> from (sender, connection);

    // A throwing listener does not stop the rest: each refusal is reported to the sending page on
    // its own.
    for (auto listener = first; listener != last; ++listener)
    {
        try
        {
            listener->second (payload);
        }
        catch (const std::exception& failure)
        {
            SendError (connection, "event " + *name + " was refused: " + failure.what());
        }
        catch (...)
        {
            SendError (connection, "event " + *name + " was refused");
        }
    }
}

void WebBridge::Serve (const std::string& path, const PageServer::Responder& respond) const
{
    // The 404 stays when there is no provider, the path is not valid UTF-8, or the provider
    // returns nothing.
    PageServer::Response response { 404, "text/plain; charset=utf-8", "Not Found" };

    try
    {
        // A path that is not text (a percent-escaped stray byte) names no resource.
        if (options.provider
            && juce::CharPointer_UTF8::isValidString (path.c_str(), static_cast<int> (path.size())))
        {
            if (auto resource = options.provider (juce::String::fromUTF8 (path.c_str())))
            {
                response.status = 200;
                response.contentType = resource->mimeType.toStdString();
                response.body.assign (reinterpret_cast<const char*> (resource->data.data()),
                                      resource->data.size());
            }
        }
    }
    catch (...)
    {
        // Any exception from the provider becomes a 500, so no exception leaves Serve.
        response = { 500, "text/plain; charset=utf-8", "Internal Server Error" };
    }

    // The page shows text from a catalogue and can call every native function: whatever slips
    // into it must find no way to run or to send anything elsewhere.
    response.headers.emplace_back ("Content-Security-Policy", contentSecurityPolicy);
    // Every response, 404 and 500 included, carries the policy header.
    respond (std::move (response));
}

void WebBridge::Send (ConnectionId connection, const nlohmann::json& message)
{
    // Invalid UTF-8 in a string from a file or a controller is replaced, never thrown about.
    server->Send (connection, message.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void WebBridge::SendError (ConnectionId connection, const std::string& text)
{
    Send (connection, { { "type", "error" }, { "message", text } });
}
