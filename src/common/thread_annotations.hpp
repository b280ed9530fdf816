// Marks for clang's thread-safety analysis (-Wthread-safety, switched on for clang builds by
// cmake/thread_safety.cmake): which object is a lock, which state it guards, which functions need
// it held. Under other compilers every mark is empty. Any file may include it.
#pragma once

#if defined(__clang__)
#define TARNHOLM_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TARNHOLM_THREAD_ATTRIBUTE(x)
#endif

#define TARNHOLM_CAPABILITY(kind) TARNHOLM_THREAD_ATTRIBUTE(capability(kind))
#define TARNHOLM_SCOPED_CAPABILITY TARNHOLM_THREAD_ATTRIBUTE(scoped_lockable)
#define TARNHOLM_GUARDED_BY(lock) TARNHOLM_THREAD_ATTRIBUTE(guarded_by(lock))
#define TARNHOLM_PT_GUARDED_BY(lock) TARNHOLM_THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define TARNHOLM_REQUIRES(...) TARNHOLM_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define TARNHOLM_EXCLUDES(...) TARNHOLM_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define TARNHOLM_ACQUIRE(...) TARNHOLM_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define TARNHOLM_RELEASE(...) TARNHOLM_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TARNHOLM_ASSERT_CAPABILITY(lock) TARNHOLM_THREAD_ATTRIBUTE(assert_capability(lock))
#define TARNHOLM_RETURN_CAPABILITY(lock) TARNHOLM_THREAD_ATTRIBUTE(lock_returned(lock))
// For the few functions whose locking the analysis cannot follow (a lock handed back to the
// caller, a lock kept in an optional); each says why.
#define TARNHOLM_NO_THREAD_SAFETY_ANALYSIS TARNHOLM_THREAD_ATTRIBUTE(no_thread_safety_analysis)
