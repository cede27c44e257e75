/*
 * Reads Linux /proc to follow processes. AllProcesses lists the numeric entries of /proc, and
 * StateAndParent parses each /proc/PID/stat. The public functions build on these to tell whether a
 * process lives, to gather this process's descendants, to find its unreaped children by name, and
 * to list mapped shared libraries. A process can vanish between the listing and the read; the
 * parser then reports state 0.
 */
#include "host/HostProcesses.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace HostProcesses
{
namespace
{
std::vector<int> AllProcesses()
{
    std::vector<int> pids;

    // If /proc cannot be opened the list is empty.
    if (auto* proc = opendir ("/proc"))
    {
        while (auto* entry = readdir (proc))
            if (const int pid = std::atoi (entry->d_name); pid > 0)
                pids.push_back (pid);

        closedir (proc);
    }

    return pids;
}

/** The state letter and the parent, from /proc/PID/stat; state 0 when the process is gone. */
std::pair<char, int> StateAndParent (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')' is
    // used; "… ) S 1234" leaves "S 1234" at close + 2. An unreadable file leaves line empty,
    // giving { 0, -1 }.
    const auto close = line.rfind (')');

    if (close == std::string::npos)
        return { 0, -1 };

    std::istringstream rest (line.substr (close + 2));
    char state = 0;
    int parent = -1;
    rest >> state >> parent;
    return { state, parent };
}
} // namespace

bool IsAlive (int pid)
{
    const auto state = StateAndParent (pid).first;
    return state != 0 && state != 'Z';
}

std::string NameOf (int pid)
{
    std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
    std::string name;
    std::getline (comm, name);
    return name;
}

std::set<int> Descendants()
{
    // Seeds with this process and repeats full passes, adding any living process whose parent is
    // already found, until a pass adds nothing. A child listed before its parent is thus caught on
    // a later pass.
    std::set<int> found { static_cast<int> (getpid()) };
    bool grew = true;

    while (grew)
    {
        grew = false;

        for (const int pid : AllProcesses())
            if (found.count (pid) == 0 && found.count (StateAndParent (pid).second) != 0 && IsAlive (pid))
                grew = found.insert (pid).second || grew;
    }

    found.erase (static_cast<int> (getpid()));
    return found;
}

std::set<int> Zombies (const std::string& name)
{
    std::set<int> zombies;

    for (const int pid : AllProcesses())
        if (const auto [state, parent] = StateAndParent (pid);
            state == 'Z' && parent == getpid() && NameOf (pid) == name)
            zombies.insert (pid);

    return zombies;
}

std::set<std::string> MappedLibraries()
{
    std::set<std::string> libraries;
    std::ifstream maps ("/proc/self/maps");
    std::string line;

    while (std::getline (maps, line))
        if (const auto slash = line.rfind ('/');
            slash != std::string::npos && line.find (".so", slash) != std::string::npos)
            libraries.insert (line.substr (slash + 1));

    return libraries;
}
} // namespace HostProcesses
