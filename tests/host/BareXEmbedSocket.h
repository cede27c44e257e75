#pragma once

#include <utility>

/** An XEmbed socket of the test's own on an X connection of its own: a plain window on the desktop
    that maps whatever plugs into it, as the protocol asks of an embedder, and never sizes it, so the
    plug's size is the plug's own doing. Without a display it makes nothing (`IsOpen` is false). */
class BareXEmbedSocket
{
public:
    BareXEmbedSocket (int width, int height);
    ~BareXEmbedSocket();

    BareXEmbedSocket (const BareXEmbedSocket&) = delete;
    BareXEmbedSocket& operator= (const BareXEmbedSocket&) = delete;

    bool IsOpen() const noexcept { return window != 0; }
    unsigned long GetWindow() const noexcept { return window; }

    /** The window plugged in, mapped; 0 while there is none. */
    unsigned long MapPlug();

    /** Width and height of a window, or {0, 0} when it cannot be read. */
    std::pair<int, int> SizeOf (unsigned long window) const;

    void Resize (int width, int height);

private:
    void* display = nullptr;
    unsigned long window = 0;
};
