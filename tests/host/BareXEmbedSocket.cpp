/*
 * Builds the socket on Xlib. The constructor opens its own connection to the default display and
 * maps a plain window of the requested size, then syncs so the window exists on the server. Every
 * method returns early, or returns zeros, when the display or window is missing.
 */
#include "host/BareXEmbedSocket.h"

#include <X11/Xlib.h>

namespace
{
Display* Of (void* display)
{
    // The header holds the connection as void*, which keeps Xlib out of it, and this casts it
    // back.
    return static_cast<Display*> (display);
}
} // namespace

BareXEmbedSocket::BareXEmbedSocket (int width, int height)
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    auto* x = Of (display);
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, static_cast<unsigned> (width),
                                  static_cast<unsigned> (height), 0, 0, 0);
    XMapWindow (x, window);
    XSync (x, False);
}

BareXEmbedSocket::~BareXEmbedSocket()
{
    if (display == nullptr)
        return;

    if (window != 0)
        XDestroyWindow (Of (display), window);

    XCloseDisplay (Of (display));
}

unsigned long BareXEmbedSocket::MapPlug()
{
    if (window == 0)
        return 0;

    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    unsigned long plug = 0;

    // XQueryTree lists children from bottom to top of the stacking order, so the last child is the
    // topmost one.
    if (XQueryTree (Of (display), window, &root, &parent, &children, &count) != 0 && count > 0)
        plug = children[count - 1];

    if (children != nullptr)
        XFree (children);

    if (plug != 0)
        XMapWindow (Of (display), plug);

    // The sync makes the map reach the server before the caller reads sizes.
    XSync (Of (display), False);
    return plug;
}

std::pair<int, int> BareXEmbedSocket::SizeOf (unsigned long other) const
{
    XWindowAttributes attributes {};

    // XGetWindowAttributes returns zero on failure.
    if (display == nullptr || XGetWindowAttributes (Of (display), other, &attributes) == 0)
        return { 0, 0 };

    return { attributes.width, attributes.height };
}

void BareXEmbedSocket::Resize (int width, int height)
{
    if (window == 0)
        return;

    XResizeWindow (Of (display), window, static_cast<unsigned> (width), static_cast<unsigned> (height));
    XSync (Of (display), False);
}
