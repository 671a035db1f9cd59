#ifndef TESTSUPPORT_PROC_H_
#define TESTSUPPORT_PROC_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

// What /proc says of the processes that a test starts.
namespace testsupport {

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent);

// The state letter of process `pid` ('S', 'T', 'Z', ...), or '\0' once it is gone.
char stateOf(pid_t pid);

// Whether `pid` is still running: there, and not a zombie waiting to be collected.
bool isRunning(pid_t pid);

// The signals that `pid` catches, bit n - 1 for signal n (SigCgt); 0 when it cannot be read.
std::uint64_t caughtSignalsOf(pid_t pid);
// The signals pending for `pid`, for its thread or its whole process (SigPnd and ShdPnd), bit
// n - 1 for signal n; 0 when they cannot be read.
std::uint64_t pendingSignalsOf(pid_t pid);

}  // namespace testsupport

#endif  // TESTSUPPORT_PROC_H_
