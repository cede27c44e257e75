// Built into every fuzzer, so that a finding replays the same way however the program is started.

// The sanitizer runtimes look these up by name and call them before reading their environment.
extern "C" const char* __ubsan_default_options();

/** Any report of undefined behaviour ends the run as a finding, except the framework's own that the
    suppression file lists. The build recovers from these reports only to allow that list. */
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" VESSAS_FUZZ_SUPPRESSIONS;
}
