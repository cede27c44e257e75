#pragma once

/** What a child process of ours may keep of its parent's descriptors: nothing beyond those it is
    handed. A host's audio device, its listening sockets and its X connection stay with the host.

    For the moment between fork and exec, where only async-signal-safe calls are allowed. */
namespace ChildDescriptors
{
/** Closes every descriptor from `first` upwards. Async-signal-safe. */
void CloseFrom (int first) noexcept;
} // namespace ChildDescriptors
