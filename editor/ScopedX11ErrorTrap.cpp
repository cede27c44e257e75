// The framework's X declarations (its loaded Xlib functions and its display) are only visible with
// its X headers; nothing else of ours needs Xlib's macros.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/ScopedX11ErrorTrap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int Ignore (Display*, XErrorEvent*)
{
    return 0;
}

void Flush()
{
    if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = system->getDisplay())
            juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

ScopedX11ErrorTrap::ScopedX11ErrorTrap()
    : previousHandler (reinterpret_cast<void*> (juce::X11Symbols::getInstance()->xSetErrorHandler (Ignore)))
{
}

ScopedX11ErrorTrap::~ScopedX11ErrorTrap()
{
    Flush();
    juce::X11Symbols::getInstance()->xSetErrorHandler (reinterpret_cast<XErrorHandler> (previousHandler));
}
