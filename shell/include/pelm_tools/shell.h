#ifndef PELM_TOOLS_SHELL_H_
#define PELM_TOOLS_SHELL_H_

#if __cplusplus < 201703L
#error "pelm tools: the module shell's headers need C++17 or later (-std=c++17)"
#else

#include <iosfwd>
#include <string>

#include "module_table.h"

// The shell's prompt-read-execute loop. Its conventions, all in one place:
//
// - Before every read it writes the prompt "$: " (no newline) and flushes it, so that the
//   prompt is visible while the read waits.
// - A line is everything up to "\n", which is consumed; nothing else is removed, so blanks, a
//   carriage return and NUL bytes stay part of it. A last line that the end of input ends
//   instead of "\n" is carried out like any other; when standard input is a terminal, "\n" is
//   written to standard output first, so that what the line causes starts on a fresh line.
// - The whole line is the name of the module to run (see getModule): it is not trimmed or split.
// - The module's handler always receives the string "sdf", never the line.
// - A line that names no module runs nothing. If it is not empty, one line on the diagnostics
//   stream (written in one piece up to 64 KiB, in pieces of 64 KiB past that) names it, quoted,
//   with bytes that a terminal would act on escaped as \xHH (control bytes, DEL, C1 controls and
//   bytes that are not valid UTF-8; printable UTF-8 stays as it is):
//     shell: no module named 'ls\r'
//   An empty line just prompts again.
// - A handler that sets `running` to false ends the loop once it has returned: no further
//   prompt.
// - The end of input ends the loop. When standard output is a terminal, "\n" is written first,
//   so that the user's next prompt starts on a fresh line.
// - A read error, output that cannot be written, or memory that runs out ends the loop with one
//   line on standard error ("shell: read error: ...", "shell: write error: ...",
//   "shell: out of memory") and exit status 1. When standard error itself cannot be written,
//   the exit status is 1 as well.
//
// On the standard streams the shell reads standard input through C stdio's own buffer, one line
// at a time and never further, so a handler may read the lines after its own through std::cin
// or C stdio (fgets, getchar), and the shell goes on after what the handler took. Each prompt
// and each report goes out in one write to its descriptor, after whatever stdout, std::cout,
// stderr and std::cerr still hold, so what handlers write with std::cout, printf or std::cerr
// stays in order between them. Both rely on std::cin, std::cout and std::cerr being
// synchronised with C stdio, as they are unless the program turns that off. On any streams, a
// line longer than 64 KiB and than every module name is never held: its report is written
// while it is read. A read that a handled signal interrupts (a handler's timer installed without
// SA_RESTART) is retried. On a terminal, an end of input that a handler reads (Ctrl-D) ends only
// the handler's read; on pipes and files the end of input is the end.
//
// When standard input and standard output are both terminals and TERM is set and not "dumb"
// (a terminal that the terminal database does not know gets the plainest cursor moves), and the
// library was built with line editing (libedit), the line is read through an editor with the
// keys a readline user expects; shell(1) lists them all, and the README summarises them (Tab
// completes the text before the cursor to a module name, with nothing appended; Ctrl-C drops
// the typed text and prompts again; Ctrl-D ends the input on an empty line). A key sequence bound
// to nothing is taken whole and ignored; every byte typed is kept, C1 controls and those that are
// no character of the locale included; where the terminal has bracketed paste, a pasted text stays
// in the line until Enter, and then its lines are carried out one after another. The terminal is in
// the editor's mode before the prompt is written, and a new window size redraws the line. The
// user's
// ~/.editrc (or the file that EDITRC names) is read once, before those keys are bound, when it is
// a regular file of at most 1 MiB (one warning line otherwise). A line may be any length. While a
// handler runs, the terminal and every signal are as the program left them.
//
// What a handler may not do: read standard input with read(2) on descriptor 0 (stdio holds
// input ahead of the shell's position, so such a read starts wherever stdio's buffer ended),
// call setvbuf on stdin (the lines stdio holds are lost), or expect a handler that clears
// `running` inside a nested beginShell() to end only the inner loop (`running` is one flag for
// every loop). An exception from a handler passes out of beginShell() to its caller; only
// std::bad_alloc is taken by beginShell() over the standard streams, as running out of memory.
//
// Names: as in module_table.h, everything is declared in namespace pelm_tools and also in the
// global namespace unless PELM_TOOLS_NO_GLOBAL_NAMES is defined.
namespace pelm_tools {

// Keeps the loop going; set when the loop begins. Handlers clear it to end the loop.
extern bool running;

// Carries out one input line: looks the whole line up and calls the module's handler with
// "sdf". An unknown non-empty name is reported on `diagnostics` (std::cerr by default), in one
// write unless the report is longer than 64 KiB.
void execute(std::string line);
void execute(std::string line, std::ostream& diagnostics);

// How a run of the loop ended.
enum class ShellEnd {
  stopped,     // a handler cleared `running`
  endOfInput,  // the input ended
  readError,   // the input could not be read
  writeError,  // a prompt could not be written
};

// Runs the same loop over any streams: prompts on `out`, lines from `in` (read a line at a time
// and never further), unknown names reported on `diagnostics`. Handlers write wherever they
// write.
ShellEnd beginShell(std::istream& in, std::ostream& out, std::ostream& diagnostics);

// Runs the loop over the standard streams and returns the program's exit status: 0 when a
// handler or the end of input ended it, 1 after a read or write error or when memory ran out
// (reported on standard error), and 1 when standard error could not be written. Standard
// output is flushed and checked before it returns.
int beginShell();

}  // namespace pelm_tools

#if !defined(PELM_TOOLS_NO_GLOBAL_NAMES)
using pelm_tools::beginShell;
using pelm_tools::execute;
using pelm_tools::running;
using pelm_tools::ShellEnd;
#endif

#endif  // C++17
#endif  // PELM_TOOLS_SHELL_H_
