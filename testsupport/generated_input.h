#ifndef TESTSUPPORT_GENERATED_INPUT_H_
#define TESTSUPPORT_GENERATED_INPUT_H_

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>

namespace testsupport {

// An input stream buffer that makes its text as it is read: `head`, then `repeats` bytes of
// `fill`, then `tail`, a block at a time, so that a test can feed a long line without holding
// it, and see how much of it had been read when something happened.
class GeneratedInput : public std::streambuf {
 public:
  GeneratedInput(std::string head, std::size_t repeats, char fill, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), repeats_(repeats), block_(4096, fill) {}

  // How many bytes have been handed to the reader's buffer so far.
  std::size_t served() const { return served_; }
  std::size_t size() const { return head_.size() + repeats_ + tail_.size(); }

 protected:
  int_type underflow() override {
    std::string* from = nullptr;
    std::size_t length = 0;
    if (stage_ == 0) {
      from = &head_;
      length = head_.size();
    } else if (stage_ == 1) {
      from = &block_;
      length = std::min(block_.size(), repeats_ - filled_);
      filled_ += length;
    } else if (stage_ == 2) {
      from = &tail_;
      length = tail_.size();
    } else {
      return traits_type::eof();
    }
    if (stage_ != 1 || filled_ == repeats_) {
      ++stage_;
    }
    if (length == 0) {
      return underflow();
    }
    served_ += length;
    setg(from->data(), from->data(), from->data() + length);
    return traits_type::to_int_type(from->front());
  }

 private:
  std::string head_;
  std::string tail_;
  std::size_t repeats_;
  std::string block_;
  std::size_t filled_ = 0;
  std::size_t served_ = 0;
  int stage_ = 0;
};

// A stream buffer that notes how much of `input` had been read when the first bytes reached it.
class FirstWriteObserver : public std::streambuf {
 public:
  explicit FirstWriteObserver(const GeneratedInput& input) : input_(input) {}
  std::size_t readAtFirstWrite = 0;
  std::size_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize size) override {
    if (written == 0) {
      readAtFirstWrite = input_.served();
    }
    written += static_cast<std::size_t>(size);
    return size;
  }
  int_type overflow(int_type c) override {
    xsputn(nullptr, 1);
    return traits_type::not_eof(c);
  }

 private:
  const GeneratedInput& input_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_GENERATED_INPUT_H_
