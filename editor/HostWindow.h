#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The window a host gives a plug-in's editor on X11: the window the editor's own window sits in.

    Hosts size that window and resize the editor's to fit it, but not all of them every time (see
    AudioPluginAudioProcessorEditor::TakeTheHostWindowsSize). Message thread only. */
namespace HostWindow
{
/** The size of the window holding the peer's window, in the peer's logical pixels. None when the
    peer's window is a top-level one (a standalone application's, or a test's), or when it cannot
    be read (the host's window may be going away: reading it raises no X error). */
std::optional<juce::Rectangle<int>> SizeAround (juce::ComponentPeer& peer);
} // namespace HostWindow
