#ifndef LAUNCHER_LAUNCHER_H_
#define LAUNCHER_LAUNCHER_H_

// The launcher starts the Java program `server` by handing serverCommand, unchanged, to the
// system's command interpreter (std::system), waits until it has ended, and exits with a status
// that tells how it ended:
//
//   the command exited with status s       s (so 0 stays 0)
//   the command was ended by signal n      128 + n
//   the interpreter could not run `java`   its own status (127 from /bin/sh for a `java` that is
//                                          missing or not executable)
//   no command could be started at all     launchFailureStatus, with one line on standard error:
//                                          launcher: cannot run java server: <reason>
//
// Apart from that one line the launcher writes nothing of its own. The command shares the
// launcher's standard streams, environment and working directory.
//
// The server is the process that runs `java`: the interpreter's child, or the interpreter's own
// process where /bin/sh replaces itself with its last command. The launcher ends when the
// server ends, with the server's status: what the server leaves behind (a child that runs
// on, a background job) neither keeps it waiting nor changes its status. While the server runs
// the launcher is its init (see server_watch.h for how):
//
//   a signal that a process sends to the launcher    passed on to the server, once; the launcher
//     (kill, sigqueue, tgkill), any catchable one     goes on (SIGTSTP, SIGTTIN and SIGTTOU stop
//     but SIGCHLD, the fault signals included         it too, after the server)
//   the terminal's keys (Ctrl-C, Ctrl-\, Ctrl-Z),    not sent again: they reach the server
//     a new window size                               through the terminal's group
//   the hang-up's SIGHUP and SIGCONT, which the      passed on to the server, once
//     kernel sends to the session's leader alone
//   a signal that the launcher's starter ignored     stays ignored, in the server as well
//   a signal that the launcher's starter blocked     passed on when it arrives
//   a fault that the kernel raises in the launcher   ends the launcher
//   orphans that reach the launcher                  reaped as they end, however many
//
// The quit key's SIGQUIT is ignored by the interpreter, which starts with it ignored so that it
// does not die of it and leave the server behind; a JVM installs its own quit handler whatever
// it inherits, and answers with a thread dump.

namespace pelm_tools {

inline constexpr const char serverCommand[] = "java server";

// The launcher's exit status when no command could be started.
inline constexpr int launchFailureStatus = 125;

// Whether what std::system returned, with the errno that it left (cleared before the call),
// means that no command could be started: -1, or the "exited 127" that std::system reports for
// an interpreter that it could not start, with errno naming the reason. A 127 with errno clear
// comes from the interpreter itself (`java` not found) and is the command's own status.
bool commandNotStarted(int systemResult, int error);

// The exit status for what std::system returned (see the table above).
int exitStatusFor(int systemResult, int error);

// Runs serverCommand and returns the launcher's exit status, as above. Every signal disposition,
// the signal mask and the subreaper setting are put back before it returns.
int launchServer();

}  // namespace pelm_tools

#endif  // LAUNCHER_LAUNCHER_H_
