#include "loop/print_channel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <utility>

namespace pelm_tools::internal {

PrintChannel::~PrintChannel() {
  if (wake_ >= 0) {
    ::close(wake_);
  }
}

void PrintChannel::print(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') {
    line += '\n';
  }
  deliver(std::move(line), false);
}

void PrintChannel::deliver(std::string line, bool forwarded) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (forward_ != nullptr) {
    forward_->deliver(std::move(line), true);
    return;
  }
  if (run_ == nullptr) {
    if (forwarded) {
      hold(std::move(line));  // the run that it was forwarded to has not begun, or has ended
    } else {
      write(std::cout, line);
    }
    return;
  }
  if (run_->waiting_ && !run_->editor_) {
    writeAfterPrompt(std::move(line));
    return;
  }
  // Held until the next prompt, or taken by the editor that waits, which is woken for it.
  hold(std::move(line));
  if (run_->waiting_) {
    wakeEditor();
  }
}

void PrintChannel::hold(std::string line) {
  if (held_.size() + line.size() > kHeldLimit) {
    ++dropped_;  // told where the held texts are written
  } else {
    held_ += line;
  }
  holding_.store(true, std::memory_order_release);
}

void PrintChannel::wakeEditor() {
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    // A full counter is a wake that is pending already.
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  }
}

std::string PrintChannel::takeHeld() {
  std::string text = std::exchange(held_, {});
  if (dropped_ != 0) {
    text += std::to_string(dropped_) + (dropped_ == 1 ? " printed text" : " printed texts") +
            " dropped: more than 1 MiB was waiting to be shown\n";
    dropped_ = 0;
  }
  holding_.store(false, std::memory_order_relaxed);
  return text;
}

void PrintChannel::writeAfterPrompt(std::string text) {
  // Nothing is typed where the loop waits on a stream; the text ends the prompt's line, and
  // the prompt follows it again.
  if (!run_->prompt_.empty()) {
    text.insert(0, 1, '\n');
    text += run_->prompt_;
  }
  write(run_->out_, text);
}

PrintChannel::Run::Run(PrintChannel& channel, std::ostream& out, std::istream* in,
                       std::string_view prompt, bool editor)
    : channel_(channel), out_(out), in_(in), prompt_(prompt), editor_(editor) {
  const std::lock_guard<std::mutex> lock(channel_.mutex_);
  outer_ = channel_.run_;
  channel_.run_ = this;
}

PrintChannel::Run::~Run() {
  const std::lock_guard<std::mutex> lock(channel_.mutex_);
  channel_.writeHeld();
  if (waiting_ && in_ != nullptr) {
    in_->tie(tie_);
  }
  channel_.run_ = outer_;
}

PrintChannel::Forward::Forward(PrintChannel& from, PrintChannel& to) : from_(from) {
  const std::scoped_lock lock(from.mutex_, to.mutex_);
  outer_ = from.forward_;
  from.forward_ = &to;
  moveHeld(from, to);  // shown by the run that is about to begin
}

PrintChannel::Forward::~Forward() {
  PrintChannel& to = *from_.forward_;
  const std::scoped_lock lock(from_.mutex_, to.mutex_);
  from_.forward_ = outer_;
  moveHeld(to, from_);  // printed after the other run ended
}

void PrintChannel::moveHeld(PrintChannel& from, PrintChannel& to) {
  const std::size_t dropped = std::exchange(from.dropped_, 0);
  const std::string moved = std::exchange(from.held_, {});
  from.holding_.store(false, std::memory_order_relaxed);
  to.dropped_ += dropped;
  if (!moved.empty()) {
    to.hold(moved);
  }
  to.holding_.store(!to.held_.empty() || to.dropped_ != 0, std::memory_order_release);
}

void PrintChannel::startWaiting() {
  const std::lock_guard<std::mutex> lock(mutex_);
  run_->waiting_ = true;
  if (run_->in_ != nullptr) {
    run_->tie_ = run_->in_->tie(nullptr);
    if (run_->tie_ != nullptr && run_->tie_ != &run_->out_) {
      run_->tie_->flush();  // as the read would have; `out` was flushed by the prompt
    }
  }
  if (!held_.empty() || dropped_ != 0) {
    // Printed since the prompt: shown as it would have been while the loop waited. The editor
    // is woken to draw it once it has the terminal, so that no key typed meanwhile is echoed
    // inside it.
    if (!run_->editor_) {
      writeAfterPrompt(takeHeld());
    } else if (wake_ >= 0) {
      wakeEditor();
    } else {
      write(run_->out_, takeHeld());  // the editor draws its prompt after it
    }
  }
}

void PrintChannel::stopWaiting() {
  const std::lock_guard<std::mutex> lock(mutex_);
  run_->waiting_ = false;
  if (run_->in_ != nullptr) {
    run_->in_->tie(run_->tie_);
  }
}

int PrintChannel::editorWake() {
  if (wake_ < 0) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  return wake_;
}

std::string PrintChannel::takeForEditor() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
  return takeHeld();
}

void PrintChannel::writeHeld() {
  if (const std::string text = takeHeld(); !text.empty()) {
    write(run_->out_, text);
  }
}

void PrintChannel::write(std::ostream& out, std::string_view text) {
  // A failed write shows in the stream's state, where the loop's next prompt finds it.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace pelm_tools::internal
