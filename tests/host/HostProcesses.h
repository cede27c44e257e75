#pragma once

#include <set>
#include <string>

/** What the host tests read of the processes an editor starts, from /proc. */
namespace HostProcesses
{
/** Running and not a zombie. */
bool IsAlive (int pid);

/** The short name the kernel keeps for a process ("vessas-webview", "WebKitWebProces"). */
std::string NameOf (int pid);

/** This process's living descendants, however deep: the web view and the processes it starts. */
std::set<int> Descendants();

/** Children of this process called `name` that ended and were never reaped. (The framework leaves
    children of its own, such as gsettings, unreaped.) */
std::set<int> Zombies (const std::string& name);

/** The file names of the shared libraries this process has mapped. */
std::set<std::string> MappedLibraries();
} // namespace HostProcesses
