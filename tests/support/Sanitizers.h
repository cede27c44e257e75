#pragma once

// VESSAS_SANITIZED is 1 in a build under AddressSanitizer or ThreadSanitizer: their runtimes own
// malloc and keep freed memory in quarantine, and their instrumentation slows every thread. GCC
// says so with __SANITIZE_*__, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESSAS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESSAS_SANITIZED 1
#endif
#endif

#ifndef VESSAS_SANITIZED
#define VESSAS_SANITIZED 0
#endif
