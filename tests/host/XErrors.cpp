#include "host/XErrors.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

namespace
{
struct Received
{
    int error;
    int request;
    int minor;
};

std::mutex lock;
std::vector<Received> received;

int Record (Display*, XErrorEvent* event)
{
    // The framework asks for window-manager atoms that nothing on a bare X server has made yet; on
    // a desktop, and in any toolkit's host, they exist. Every other error counts.
    if (event->error_code == BadAtom)
        return 0;

    const std::scoped_lock hold (lock);
    received.push_back ({ event->error_code, event->request_code, event->minor_code });
    return 0;
}
} // namespace

bool XErrors::Prepare()
{
    static const bool prepared = []
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return false;

        XInitThreads();
        XSetErrorHandler (Record);
        return true;
    }();
    return prepared;
}

std::vector<std::string> XErrors::Take()
{
    std::vector<Received> taken;
    {
        const std::scoped_lock hold (lock);
        taken.swap (received);
    }

    // Xlib's names for the errors, without a display to ask.
    static const char* const names[] = {
        "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"
    };
    std::vector<std::string> texts;

    for (const auto& error : taken)
    {
        const auto name = error.error >= 0 && error.error < 18 ? std::string (names[error.error])
                                                               : "error " + std::to_string (error.error);
        texts.push_back (name + " on request " + std::to_string (error.request) + "."
                         + std::to_string (error.minor));
    }

    return texts;
}
