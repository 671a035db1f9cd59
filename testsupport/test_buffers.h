#ifndef TESTSUPPORT_TEST_BUFFERS_H_
#define TESTSUPPORT_TEST_BUFFERS_H_

#include <cstddef>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace testsupport {

// A stream buffer that gives `size` bytes of `byte`, then throws on the next read: a device
// error (std::runtime_error), or std::bad_alloc where memory runs out. With no bytes, every
// read fails.
class FailingReads : public std::streambuf {
 public:
  enum class Failure { deviceError, outOfMemory };

  explicit FailingReads(Failure failure = Failure::deviceError, std::size_t size = 0,
                        char byte = 'x')
      : text_(size, byte), failure_(failure) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override {
    if (failure_ == Failure::outOfMemory) {
      throw std::bad_alloc();
    }
    throw std::runtime_error("device error");
  }

 private:
  std::string text_;
  Failure failure_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_TEST_BUFFERS_H_
