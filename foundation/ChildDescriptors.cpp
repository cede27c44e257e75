/*
 * Closes a child's descriptors from a given number upward.
 */
#include "foundation/ChildDescriptors.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace ChildDescriptors
{
void CloseFrom (int first) noexcept
{
#ifdef SYS_close_range
    // One system call closes the whole range when the kernel offers it.
    if (syscall (SYS_close_range, first, UINT_MAX, 0) == 0)
        return;
#endif
    // Otherwise each is closed in turn, up to the open-file limit or 1024.
    const auto limit = sysconf (_SC_OPEN_MAX);

    for (long descriptor = first; descriptor < (limit > 0 ? limit : 1024); ++descriptor)
        close (static_cast<int> (descriptor));
}
} // namespace ChildDescriptors
