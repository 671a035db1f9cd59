#ifndef LAUNCHER_LAUNCHER_H_
#define LAUNCHER_LAUNCHER_H_

// The launcher starts the Java program `server` by handing serverCommand, unchanged, to the
// system's command interpreter (std::system), waits until it has ended, and exits with a status
// that tells how it ended:
//
//   the command exited with status s       s (so 0 stays 0)
//   the command was ended by signal n      128 + n
//   the interpreter could not run `java`   its own status: 127 not found, 126 not executable
//   no command could be started at all     launchFailureStatus, with one line on standard error
//
// Apart from that one line the launcher writes nothing of its own. The command shares the
// launcher's standard streams, environment and working directory. While it runs, the terminal's
// interrupt and quit signals do not end the launcher (std::system ignores them in its caller).

inline constexpr const char serverCommand[] = "java server";

// The launcher's exit status when std::system itself failed.
inline constexpr int launchFailureStatus = 125;

// The exit status for what std::system returned: a wait status, or -1.
int exitStatusFor(int systemResult);

// Runs serverCommand and returns the launcher's exit status, as above.
int launchServer();

#endif  // LAUNCHER_LAUNCHER_H_
