#pragma once

#include <string>
#include <vector>

/** The X errors a host test's process receives, on any X connection in it (the editor's framework
    makes its own).

    Xlib hands every connection's errors to one handler for the whole process, and the host owns
    it. A console host must survive the errors (Xlib's own handler exits), yet a GTK 2 host such as
    Ardour exits on any error it did not cause itself: so the tests record them instead, and a
    plug-in must raise none. */
namespace XErrors
{
/** Makes Xlib thread-safe and installs the recording handler, once, before anything opens the
    display. False when there is no display to open. */
bool Prepare();

/** The errors received since the last call, each as "<error> on request <major>.<minor>"; BadAtom
    is not counted (see XErrors.cpp). */
std::vector<std::string> Take();
} // namespace XErrors
