#ifndef LAUNCHER_PROC_READER_H_
#define LAUNCHER_PROC_READER_H_

// What the launcher reads of processes in /proc. Everything here is async-signal-safe (plain
// code over the caller's buffers, and open, read, readlink and close), since the launcher's
// signal handlers use it to find the server.

#include <sys/types.h>

#include <cstddef>

namespace pelm_tools::internal {

// The fields of /proc/PID/stat that the launcher needs.
struct ProcessStat {
  char state = '\0';               // 'R', 'S', 'Z', ...
  pid_t parent = 0;                // the parent's pid
  unsigned long long started = 0;  // when it started, in clock ticks since boot
};

// Parses the text of /proc/PID/stat, "pid (command) state ppid ... starttime ...": the command
// may hold blanks and parentheses (it is at most 15 bytes, or 64 for kernel threads), but
// nothing after its last ')' does. False when `text` is no such line.
//   "7 (sh) S 1 7 7 0 ..."               state 'S', parent 1
//   "9 (a) b (c)) Z 7 ..."               state 'Z', parent 7
bool parseStat(const char* text, std::size_t length, ProcessStat& stat);

// Reads /proc/PID/stat; false once the process is gone (or /proc cannot be read).
bool readStat(pid_t pid, ProcessStat& stat);

// Calls `visit(child, context)` for each child of the single-threaded process `pid` (those of
// its main thread), from /proc/PID/task/PID/children, however many there are, until `visit`
// returns false; the number of children visited, or -1 when the file cannot be read.
int forEachChild(pid_t pid, bool (*visit)(pid_t child, void* context), void* context);

// Whether /proc is mounted and belongs to the launcher's own PID namespace: /proc/self names
// the pid that getpid() gives. Where it does not, its pids are another namespace's, and
// signalling them could reach unrelated processes.
bool procIsOurs();

// What process `pid` runs, told by its command line.
enum class Running {
  interpreter,  // the interpreter that std::system started for the command
  other,        // another program: the interpreter has replaced itself with its command
  unknown,      // no command line to read: the process has ended, or /proc cannot be read
};

// Whether process `pid` runs the command interpreter that std::system started for `command`:
// its command line is "sh -c COMMAND", or "sh -c -- COMMAND" where the C library passes "--".
Running whatRuns(pid_t pid, const char* command);

}  // namespace pelm_tools::internal

#endif  // LAUNCHER_PROC_READER_H_
