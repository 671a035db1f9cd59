#ifndef TESTSUPPORT_FUZZ_CHECK_H_
#define TESTSUPPORT_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

namespace testsupport {

// Says which check failed, and where, before the fuzzer's crash report.
[[noreturn]] inline void fuzzCheckFailed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, expression);
  std::abort();
}

}  // namespace testsupport

// Aborts the fuzz run with the failed expression and its line unless `condition` holds.
#define FUZZ_CHECK(condition)         \
  ((condition) ? static_cast<void>(0) \
               : ::testsupport::fuzzCheckFailed(#condition, __FILE__, __LINE__))

#endif  // TESTSUPPORT_FUZZ_CHECK_H_
