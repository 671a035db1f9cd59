#ifndef SHELL_CONSOLE_INTERRUPTS_H_
#define SHELL_CONSOLE_INTERRUPTS_H_

// Ctrl-C while a console's command runs. Internal to the shell library; not installed.

namespace pelm_tools::internal {

// While one lives (around each run() of a console, nested ones included), SIGINT goes through
// the console's handler, installed once for the outermost run and put back as it ends: while a
// command runs (see CommandInterrupts), the first SIGINT marks it interrupted and a second one
// while the same command runs ends the program as SIGINT does; otherwise (the run waits for a
// line, or is between lines) SIGINT does what it did before. A SIGINT handler of the
// program's own, installed before, is called for each one instead of either, and the console
// never ends the program then; a SIGINT that the program ignores stays ignored (nothing is
// installed).
class InterruptRelay {
 public:
  InterruptRelay();
  ~InterruptRelay();
  InterruptRelay(const InterruptRelay&) = delete;
  InterruptRelay& operator=(const InterruptRelay&) = delete;
};

// While one lives, a command runs: the interrupts counted are its own, and those of the command
// around it come back as it ends. Costs no system call, so that a line costs what it did.
class CommandInterrupts {
 public:
  CommandInterrupts();
  ~CommandInterrupts();
  CommandInterrupts(const CommandInterrupts&) = delete;
  CommandInterrupts& operator=(const CommandInterrupts&) = delete;

  // Whether a SIGINT has come since the innermost running command began.
  static bool interrupted();

 private:
  int outerCount_;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_CONSOLE_INTERRUPTS_H_
