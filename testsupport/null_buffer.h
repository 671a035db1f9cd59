#ifndef TESTSUPPORT_NULL_BUFFER_H_
#define TESTSUPPORT_NULL_BUFFER_H_

#include <streambuf>

namespace testsupport {

// A stream buffer that accepts and discards everything, so that output costs no file or
// terminal time in benchmarks and fuzz runs.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

}  // namespace testsupport

#endif  // TESTSUPPORT_NULL_BUFFER_H_
