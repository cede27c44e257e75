// The framework's X declarations (its loaded Xlib functions and its display) are only visible with
// its X headers; nothing else of ours needs Xlib's macros.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/HostWindow.h"

#include "editor/ScopedX11ErrorTrap.h"

namespace
{
std::optional<::Window> ParentOf (::Display* display, ::Window window)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    auto* x = juce::X11Symbols::getInstance();

    // XQueryTree answers 0 when it fails, for example when the window is gone.
    if (x->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return std::nullopt;

    // Xlib allocates the child list; it is not needed, only freed.
    if (children != nullptr)
        x->xFree (children);

    // A parent that is the root means nothing lies around this window to measure.
    if (parent == 0 || parent == root)
        return std::nullopt;

    return parent;
}
} // namespace

std::optional<juce::Rectangle<int>> HostWindow::SizeAround (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    const auto window = reinterpret_cast<::Window> (peer.getNativeHandle());

    if (display == nullptr || window == 0)
        return std::nullopt;

    // The trap is held across both requests, since the parent belongs to another process and can
    // vanish between them.
    const ScopedX11ErrorTrap trap;
    const auto parent = ParentOf (display, window);
    XWindowAttributes attributes {};

    if (!parent || juce::X11Symbols::getInstance()->xGetWindowAttributes (display, *parent, &attributes) == 0
        || attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;

    // X reports physical pixels: a 2200 x 1200 parent at a combined scale of 2 gives 1100 x 600.
    const auto scale = peer.getPlatformScaleFactor() * peer.getComponent().getDesktopScaleFactor();
    return juce::Rectangle<int> (juce::roundToInt (attributes.width / scale),
                                 juce::roundToInt (attributes.height / scale));
}
