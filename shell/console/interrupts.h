#ifndef SHELL_CONSOLE_INTERRUPTS_H_
#define SHELL_CONSOLE_INTERRUPTS_H_

// Ctrl-C while a console's command runs. Internal to the shell library; not installed.

namespace pelm_tools::internal {

// While one lives (around each command that a console runs, nested ones included), SIGINT
// does not end the program at once: the first one marks the innermost running command as
// interrupted; a second one while that same command runs ends the program as SIGINT does. A
// SIGINT handler of the program's own, installed before, is called for each one instead, and
// the console never ends the program then; one that the program ignores stays ignored. The
// signal's disposition is put back as the outermost one ends.
class CommandInterrupts {
 public:
  CommandInterrupts();
  ~CommandInterrupts();
  CommandInterrupts(const CommandInterrupts&) = delete;
  CommandInterrupts& operator=(const CommandInterrupts&) = delete;

  // Whether a SIGINT has come since the innermost running command began.
  static bool interrupted();

 private:
  int outerCount_;  // the interrupts of the command around this one, given back as it ends
};

}  // namespace pelm_tools::internal

#endif  // SHELL_CONSOLE_INTERRUPTS_H_
