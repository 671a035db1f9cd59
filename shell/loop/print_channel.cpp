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
      held_ += line;  // the run that it was forwarded to has not begun, or has ended
      holding_.store(true, std::memory_order_release);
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
  held_ += line;
  holding_.store(true, std::memory_order_release);
  if (run_->waiting_ && wake_ >= 0) {
    const std::uint64_t one = 1;
    // A full counter is a wake that is pending already.
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  }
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
  to.held_ += std::exchange(from.held_, {});
  from.holding_.store(false, std::memory_order_relaxed);
  to.holding_.store(!to.held_.empty(), std::memory_order_release);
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
  if (!held_.empty()) {
    // Printed since the prompt: written as it would have been while the loop waited.
    std::string text = std::exchange(held_, {});
    holding_.store(false, std::memory_order_relaxed);
    if (run_->editor_) {
      write(run_->out_, text);  // the editor draws its prompt after it
    } else {
      writeAfterPrompt(std::move(text));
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
  holding_.store(false, std::memory_order_relaxed);
  return std::exchange(held_, {});
}

void PrintChannel::writeHeld() {
  if (!held_.empty()) {
    write(run_->out_, held_);
    held_.clear();
  }
  holding_.store(false, std::memory_order_relaxed);
}

void PrintChannel::write(std::ostream& out, std::string_view text) {
  // A failed write shows in the stream's state, where the loop's next prompt finds it.
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace pelm_tools::internal
