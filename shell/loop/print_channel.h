#ifndef SHELL_PRINT_CHANNEL_H_
#define SHELL_PRINT_CHANNEL_H_

// Text that a program prints, from any thread, while a console reads its lines: where it goes
// and when, so that it never lands inside a typed line or a command's output. Internal to the
// shell library; not installed.

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include "input/line_source.h"

namespace pelm_tools::internal {

// One console's printed texts. print() may be called from any thread; everything else is
// called by the thread that runs the console's loop.
class PrintChannel {
 public:
  PrintChannel() = default;
  ~PrintChannel();
  PrintChannel(const PrintChannel&) = delete;
  PrintChannel& operator=(const PrintChannel&) = delete;

  // Prints `text`, with a "\n" after it unless it ends with one. While the loop waits for a
  // line through the editor, the editor is woken to draw it above the line being typed; while
  // it waits on any other input, it is written whole to the loop's output at once, after a
  // "\n" that ends the prompt, and the prompt is written again after it; otherwise (a command
  // runs, or the loop is between lines) it is held, and written before the next prompt, as the
  // next wait starts, or when the run ends; held texts are bounded (1 MiB: past it a text is
  // dropped, and one line after the held ones says how many were). With no run, it goes to standard
  // output at once; while forwarding (see Forward), to the other channel.
  void print(std::string_view text);

  // One run of the loop over `out` (std::cout on the standard streams), which prompts with
  // `prompt`, through the editor with `editor`; `in`, for a caller's stream, is untied from its
  // output while the loop waits on it, so that nothing but print() touches `out` then. A run
  // inside a command of the same console's stacks on the run that runs the command, which it
  // gives back as it ends.
  class Run {
   public:
    Run(PrintChannel& channel, std::ostream& out, std::istream* in, std::string_view prompt,
        bool editor);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    friend class PrintChannel;
    PrintChannel& channel_;
    std::ostream& out_;
    std::istream* in_;
    std::string_view prompt_;
    bool editor_;
    Run* outer_;
    bool waiting_ = false;
    std::ostream* tie_ = nullptr;  // in_'s tie, while the loop waits
  };

  // While it lives, what is printed to `from` goes to `to`, whose loop runs inside a command
  // of `from`'s.
  class Forward {
   public:
    Forward(PrintChannel& from, PrintChannel& to);
    ~Forward();
    Forward(const Forward&) = delete;
    Forward& operator=(const Forward&) = delete;

   private:
    PrintChannel& from_;
    PrintChannel* outer_;
  };

  // The loop's side: before each prompt, the held texts written; around each wait for a line
  // (a read that may block), the wait's start and end. A text held between the prompt and the
  // wait's start is written as the wait starts, as it would have been while it waited.
  void beforePrompt() {
    if (holding_.load(std::memory_order_acquire)) {
      const std::lock_guard<std::mutex> lock(mutex_);
      writeHeld();
    }
  }
  void startWaiting();
  void stopWaiting();

  // The editor's side: a descriptor that turns readable when texts wait to be drawn (-1 when
  // none can be made, and then texts are held while the editor waits), which the editor
  // watches while it waits for a key; and the texts, taken, which it draws above the line,
  // reading the descriptor empty first. Made once the editor has opened the terminal, so that
  // it never takes the place of a closed standard stream.
  int editorWake();
  std::string takeForEditor();

 private:
  // `line` printed here; held rather than written where no run is running, when it was
  // forwarded from another channel.
  void deliver(std::string line, bool forwarded);
  // `line` held, unless the held texts would outgrow kHeldLimit: then it is dropped and counted.
  // Called with the lock held, as are the two below.
  void hold(std::string line);
  // The editor that waits woken to draw the held texts, where it has a descriptor for it.
  void wakeEditor();
  // The held texts, taken, with one line after them that counts the texts dropped.
  std::string takeHeld();
  // The held texts, written to the run's output; called with the lock held.
  void writeHeld();
  // The texts held by `from` held by `to` after its own; called with both locks held.
  static void moveHeld(PrintChannel& from, PrintChannel& to);
  // `text` written on a line of its own after the prompt, and the prompt after it; called with
  // the lock held.
  void writeAfterPrompt(std::string text);
  static void write(std::ostream& out, std::string_view text);

  std::mutex mutex_;
  Run* run_ = nullptr;
  PrintChannel* forward_ = nullptr;
  // What a command that runs long may leave held while other threads print: beyond it, texts
  // are dropped and counted.
  static constexpr std::size_t kHeldLimit = 1 << 20;
  std::string held_;
  std::size_t dropped_ = 0;
  std::atomic<bool> holding_{false};  // held_ has texts: read without the lock before prompts
  int wake_ = -1;                     // an eventfd, made for the first run through the editor
};

// A source whose waits for a line are the print channel's: a line source of a static type
// with print() seen to. A line already at hand (peekLine) is no wait, and costs nothing here.
template <typename Source>
class PrintedLines final : public LineSource {
 public:
  PrintedLines(Source& lines, PrintChannel& channel) : lines_(lines), channel_(channel) {}

  bool prompt() override {
    channel_.beforePrompt();
    return lines_.prompt();
  }
  bool peekLine(std::string_view& line) override { return lines_.peekLine(line); }
  void skipLine(std::size_t size) override { lines_.skipLine(size); }
  LineRead read(std::string& line, std::size_t limit) override {
    channel_.startWaiting();
    const LineRead read = lines_.read(line, limit);
    channel_.stopWaiting();
    return read;
  }
  LineRead collectMore(std::string& line, std::size_t limit) override {
    return lines_.collectMore(line, limit);
  }
  LineRead nextPiece(std::string_view& piece) override { return lines_.nextPiece(piece); }
  int error() const override { return lines_.error(); }

 private:
  Source& lines_;
  PrintChannel& channel_;
};

}  // namespace pelm_tools::internal

#endif  // SHELL_PRINT_CHANNEL_H_
