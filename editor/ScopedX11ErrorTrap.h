#pragma once

/** Ignores X errors while it lives, for the framework's calls that may name a window another
    process has destroyed already (the web view's plug, once its program has ended).

    Xlib gives every connection's errors to one handler for the whole process, and the host owns
    it: a GTK 2 host (Ardour) exits on any error, even one on the plug-in's own connection. So such
    calls run inside this trap, which flushes the framework's connection before it gives the host's
    handler back, so that their errors arrive while it is set.

    Message thread only, and briefly: the handler is the whole process's, so an error the host's own
    threads met in that moment would be ignored too. */
class ScopedX11ErrorTrap
{
public:
    ScopedX11ErrorTrap();
    ~ScopedX11ErrorTrap();

    ScopedX11ErrorTrap (const ScopedX11ErrorTrap&) = delete;
    ScopedX11ErrorTrap& operator= (const ScopedX11ErrorTrap&) = delete;

private:
    // Xlib's XErrorHandler, kept without Xlib's header.
    void* previousHandler = nullptr;
};
