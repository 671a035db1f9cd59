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
// Signals from the terminal: while the command runs, the interrupt key (SIGINT) reaches the
// command with its default action and does not end the launcher (std::system ignores it in its
// caller). The quit key (SIGQUIT) is ignored by the launcher and by the interpreter, so that the
// interpreter between the launcher and `java` does not die of it and leave the server behind;
// a JVM installs its own quit handler whatever it inherits, and answers with a thread dump.
//
// Stop signals: while the command runs, SIGTERM and SIGHUP do not end the launcher. It passes
// them on to the server (the interpreter's child, found through /proc; the interpreter itself
// while it has no child yet) and waits. It is its descendants' subreaper, so if the interpreter
// ends before the server, the server becomes the launcher's child, and the launcher waits for it
// and exits with the server's status instead of the interpreter's.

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

// Runs serverCommand and returns the launcher's exit status, as above. The dispositions of
// SIGQUIT, SIGTERM and SIGHUP, and the subreaper setting, are put back before it returns.
int launchServer();

#endif  // LAUNCHER_LAUNCHER_H_
