// vessas-webview: shows the editor's page inside the plug-in's window.
//
// The plug-in starts this program for each open editor, so GTK, GLib's main loop and WebKit live
// here and never in the host's process (a GTK 2 host cannot hold GTK 3, and no host should share
// its X connection). It takes no arguments. It reads its orders from descriptor 3 and reports on
// descriptor 4, both pipes to the plug-in, in PipeRecords:
//
//   from the plug-in   'W' the X window to embed into (decimal), 'U' the page's address
//   to the plug-in     'E' plugged in and on screen, 'P' the page has loaded, 'F' the page cannot
//                      be shown
//
// The address holds the page's access token, so it arrives on the pipe rather than on the command
// line (which every local user can read), stderr and stdout go nowhere (WebKit's console messages
// name the address) and all website data stays in memory.
//
// It ends when the plug-in closes descriptor 3 (the editor closed, or the host died), when the
// window it lives in goes away, on SIGTERM or SIGINT, and when WebKit's page process dies.

#include "NavigationRule.h"
#include "foundation/PipeRecords.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
constexpr int ordersDescriptor = 3;
constexpr int reportsDescriptor = 4;

enum ExitCode
{
    closedNormally = 0,
    badOrders = 2,
    noDisplay = 3,
    noWindowToEmbedInto = 4,
    pageProcessDied = 5,
};

struct Orders
{
    unsigned long window = 0;
    std::string pageRoot;
};

struct Session
{
    std::string pageRoot;
    PipeRecords::Reader reader;
    GtkPlug* plug = nullptr;
    int exitCode = closedNormally;
    bool quitting = false;
    bool plugGone = false;
    bool shown = false;
};

void Report (char type)
{
    // The plug-in may have gone: a failed report changes nothing here (SIGPIPE is ignored).
    PipeRecords::Write (reportsDescriptor, type, {});
}

void Quit (Session& session, int exitCode)
{
    if (session.quitting)
        return;

    session.quitting = true;
    session.exitCode = exitCode;
    gtk_main_quit();
}

bool ParseWindow (const std::string& text, unsigned long& window)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of ("0123456789") != std::string::npos)
        return false;

    window = std::strtoul (text.c_str(), nullptr, 10);
    return window != 0 && window <= 0xffffffffUL;
}

/** Blocks until both orders have arrived; false when the pipe ends first or carries nonsense. */
bool ReadOrders (PipeRecords::Reader& reader, Orders& orders)
{
    std::vector<PipeRecords::Record> records;
    char buffer[1024];

    while (orders.window == 0 || orders.pageRoot.empty())
    {
        const auto count = read (ordersDescriptor, buffer, sizeof (buffer));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0 || !reader.Feed (buffer, static_cast<std::size_t> (count), records))
            return false;

        for (const auto& record : records)
        {
            if (record.type == 'W' && !ParseWindow (record.payload, orders.window))
                return false;

            if (record.type == 'U')
            {
                if (!NavigationRule::IsPageRoot (record.payload))
                    return false;

                orders.pageRoot = record.payload;
            }
        }

        records.clear();
    }

    return true;
}

gboolean OnOrdersPipe (gint descriptor, GIOCondition condition, gpointer data)
{
    auto& session = *static_cast<Session*> (data);
    char buffer[256];
    const auto count = (condition & G_IO_IN) != 0 ? read (descriptor, buffer, sizeof (buffer)) : 0;

    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return G_SOURCE_CONTINUE;

    // Further orders are not expected; the pipe matters only for telling that the plug-in is there.
    std::vector<PipeRecords::Record> ignored;

    if (count > 0 && session.reader.Feed (buffer, static_cast<std::size_t> (count), ignored))
        return G_SOURCE_CONTINUE;

    Quit (session, closedNormally);
    return G_SOURCE_REMOVE;
}

gboolean OnStopSignal (gpointer data)
{
    Quit (*static_cast<Session*> (data), closedNormally);
    return G_SOURCE_CONTINUE;
}

gboolean OnDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         gpointer data)
{
    const auto& session = *static_cast<Session*> (data);

    switch (type)
    {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        {
            auto* action = webkit_navigation_policy_decision_get_navigation_action (
                WEBKIT_NAVIGATION_POLICY_DECISION (decision));
            const auto* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

            if (uri != nullptr && NavigationRule::Allows (uri, session.pageRoot))
                webkit_policy_decision_use (decision);
            else
                webkit_policy_decision_ignore (decision);

            return TRUE;
        }

        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore (decision);
            return TRUE;

        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        default:
            // Only the page's own server answers, so its responses may be shown.
            return FALSE;
    }
}

GtkWidget* OnCreate (WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

gboolean OnPermissionRequest (WebKitWebView*, WebKitPermissionRequest* request, gpointer)
{
    webkit_permission_request_deny (request);
    return TRUE;
}

void OnDownloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer)
{
    webkit_download_cancel (download);
}

void OnLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_FINISHED)
        Report ('P');
}

gboolean OnLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer)
{
    // An ignored navigation also ends as a failed load: that one is harmless.
    if (!g_error_matches (error, WEBKIT_POLICY_ERROR,
                          WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        Report ('F');

    // No error page: it would be a navigation of its own, and the plug-in shows its fallback.
    return TRUE;
}

void OnWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
{
    Report ('F');
    Quit (*static_cast<Session*> (data), pageProcessDied);
}

gboolean OnMapped (GtkWidget*, GdkEvent*, gpointer data)
{
    // The window on screen means the other side took the plug: it maps it (XEmbed leaves that to
    // the socket), so this is the moment the page can be seen.
    auto& session = *static_cast<Session*> (data);

    if (!session.shown)
        Report ('E');

    session.shown = true;
    return FALSE;
}

void OnPlugDestroyed (GtkWidget*, gpointer data)
{
    auto& session = *static_cast<Session*> (data);
    session.plugGone = true;
    Quit (session, closedNormally);
}

gboolean OnPlugDeleted (GtkWidget*, GdkEvent*, gpointer data)
{
    // The window that held us let go of the plug: never become a window of our own.
    Quit (*static_cast<Session*> (data), closedNormally);
    return TRUE;
}

/** The size of the window the plug is in, or false when it cannot be read (it may have gone). */
bool SocketSize (GtkPlug* plug, int& width, int& height)
{
    auto* socket = gtk_plug_get_socket_window (plug);

    if (socket == nullptr)
        return false;

    auto* display = gdk_window_get_display (socket);
    gdk_x11_display_error_trap_push (display);
    gdk_window_get_geometry (socket, nullptr, nullptr, &width, &height);
    const bool read = gdk_x11_display_error_trap_pop (display) == 0;
    return read && width > 0 && height > 0;
}

void FollowSocket (GtkPlug* plug, int width, int height)
{
    int currentWidth = 0;
    int currentHeight = 0;
    gtk_window_get_size (GTK_WINDOW (plug), &currentWidth, &currentHeight);

    // As GTK's own size for the window, so that GTK never asks for another one later.
    if (width > 0 && height > 0 && (width != currentWidth || height != currentHeight))
        gtk_window_resize (GTK_WINDOW (plug), width, height);
}

GdkFilterReturn OnSocketEvent (GdkXEvent* native, GdkEvent*, gpointer data)
{
    const auto& session = *static_cast<Session*> (data);
    const auto* event = static_cast<const XEvent*> (native);

    if (event->type == ConfigureNotify && !session.plugGone && session.plug != nullptr)
        FollowSocket (session.plug, event->xconfigure.width, event->xconfigure.height);

    return GDK_FILTER_CONTINUE;
}

gboolean OnPlugConfigured (GtkWidget* widget, GdkEventConfigure* event, gpointer)
{
    auto* plug = GTK_PLUG (widget);
    int width = 0;
    int height = 0;

    if (SocketSize (plug, width, height) && (event->width != width || event->height != height))
        FollowSocket (plug, width, height);

    return FALSE;
}

/** Keeps the plug the size of the window it is in, which the plug-in keeps at the editor's size.

    XEmbed leaves the plug's size to the embedder, but an embedder can lose the race with GTK:
    GTK gives a new window its own size (200 x 200 for this one) as it shows it, and an embedder
    that sized the plug first and only then asked to hear of its changes (the framework's socket
    does) never learns that it was overruled, so the page stayed in a corner of the editor. So the
    plug starts at the socket's size and follows every change of it, and of its own. */
void FollowSocketSize (Session& session, GtkPlug* plug)
{
    session.plug = plug;
    int width = 0;
    int height = 0;

    if (SocketSize (plug, width, height))
        gtk_window_resize (GTK_WINDOW (plug), width, height);

    auto* socket = gtk_plug_get_socket_window (plug);
    gdk_window_set_events (socket,
                           static_cast<GdkEventMask> (gdk_window_get_events (socket) | GDK_STRUCTURE_MASK));
    gdk_window_add_filter (socket, OnSocketEvent, &session);
    g_signal_connect (plug, "configure-event", G_CALLBACK (OnPlugConfigured), nullptr);
}

gboolean OnButtonPress (GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* plug = static_cast<GtkWidget*> (data);
    // Keys typed after a click in the page must come here. Hosts differ in whether and how they
    // pass keyboard focus down to a plug-in's window, so the page takes it itself, as a window of
    // the host's toolkit does when clicked; GTK then makes the view active on the FocusIn.
    auto* window = gtk_widget_get_window (plug);
    auto* display = gtk_widget_get_display (plug);

    if (window != nullptr && GDK_IS_X11_DISPLAY (display))
    {
        gdk_x11_display_error_trap_push (display);
        XSetInputFocus (GDK_DISPLAY_XDISPLAY (display), GDK_WINDOW_XID (window), RevertToParent, event->time);
        gdk_x11_display_error_trap_pop_ignored (display);
    }

    return FALSE;
}

void SilenceOutput()
{
    const int nothing = open ("/dev/null", O_RDWR | O_CLOEXEC);

    if (nothing < 0)
        return;

    dup2 (nothing, STDOUT_FILENO);
    dup2 (nothing, STDERR_FILENO);
    close (nothing);
}

WebKitWebView* MakeView (Session& session)
{
    auto* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect (context, "download-started", G_CALLBACK (OnDownloadStarted), nullptr);

    auto* view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_context (context));
    g_object_unref (context);

    auto* settings = webkit_web_view_get_settings (view);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout (settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically (settings, FALSE);

    g_signal_connect (view, "decide-policy", G_CALLBACK (OnDecidePolicy), &session);
    g_signal_connect (view, "create", G_CALLBACK (OnCreate), nullptr);
    g_signal_connect (view, "permission-request", G_CALLBACK (OnPermissionRequest), nullptr);
    g_signal_connect (view, "load-changed", G_CALLBACK (OnLoadChanged), nullptr);
    g_signal_connect (view, "load-failed", G_CALLBACK (OnLoadFailed), nullptr);
    g_signal_connect (view, "web-process-terminated", G_CALLBACK (OnWebProcessTerminated), &session);
    return view;
}
} // namespace

int main()
{
    SilenceOutput();
    signal (SIGPIPE, SIG_IGN);

    Session session;
    Orders orders;

    if (!ReadOrders (session.reader, orders))
        return badOrders;

    session.pageRoot = orders.pageRoot;
    // The window to embed into is an X window, whatever the desktop: only X11 can plug into it.
    gdk_set_allowed_backends ("x11");

    if (!gtk_init_check (nullptr, nullptr))
        return noDisplay;

    auto* plug = GTK_PLUG (gtk_plug_new (static_cast<Window> (orders.window)));

    // A window id that names no window leaves an unembedded plug, which would become a window of
    // its own on the desktop.
    if (gtk_plug_get_socket_window (plug) == nullptr)
        return noWindowToEmbedInto;

    FollowSocketSize (session, plug);
    g_signal_connect (plug, "map-event", G_CALLBACK (OnMapped), &session);

    g_signal_connect (plug, "destroy", G_CALLBACK (OnPlugDestroyed), &session);
    g_signal_connect (plug, "delete-event", G_CALLBACK (OnPlugDeleted), &session);

    auto* view = MakeView (session);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (view));
    // Before the view's own handler, which takes the click.
    g_signal_connect (view, "button-press-event", G_CALLBACK (OnButtonPress), plug);
    webkit_web_view_load_uri (view, session.pageRoot.c_str());
    gtk_widget_show_all (GTK_WIDGET (plug));

    fcntl (ordersDescriptor, F_SETFL, fcntl (ordersDescriptor, F_GETFL) | O_NONBLOCK);
    g_unix_fd_add (ordersDescriptor, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), OnOrdersPipe,
                   &session);
    g_unix_signal_add (SIGTERM, OnStopSignal, &session);
    g_unix_signal_add (SIGINT, OnStopSignal, &session);

    gtk_main();

    // Closing the view tells WebKit's own processes to end with us.
    if (!session.plugGone)
        gtk_widget_destroy (GTK_WIDGET (plug));

    return session.exitCode;
}
