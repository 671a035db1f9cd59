#ifndef TESTSUPPORT_SANITIZED_H_
#define TESTSUPPORT_SANITIZED_H_

// Whether this build is instrumented by AddressSanitizer, whose runtime reads its options from
// /proc, makes writes of its own and checks for leaks at exit: tests that hide /proc or count a
// program's writes skip themselves there.

namespace testsupport {

inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace testsupport

#endif  // TESTSUPPORT_SANITIZED_H_
