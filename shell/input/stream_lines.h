#ifndef SHELL_STREAM_LINES_H_
#define SHELL_STREAM_LINES_H_

// The loop's lines from a caller's input stream, each prompted for on a caller's output stream.
// Internal to the shell library; not installed.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "input/line_source.h"

namespace pelm_tools::internal {

// Reads `in` a line at a time and never further, so that the line after the one a handler
// stopped at is left unread. A stream whose reads fail (its badbit set, or its buffer throwing)
// gives LineRead::error; a stream gives no errno, so error() is 0.
class StreamLines final : public LineSource {
 public:
  StreamLines(std::istream& in, std::ostream& out, std::string_view prompt);
  ~StreamLines();
  StreamLines(const StreamLines&) = delete;
  StreamLines& operator=(const StreamLines&) = delete;

  bool prompt() override;
  LineRead read(std::string& line, std::size_t limit) override;
  LineRead collectMore(std::string& line, std::size_t limit) override;
  LineRead nextPiece(std::string_view& piece) override;
  int error() const override { return 0; }

 private:
  // Reads up to `room` bytes of the line into chunk_: LineRead::line at its end, LineRead::longLine
  // when `room` bytes came and the line goes on, or the end of input or a failure; `got` says how
  // many bytes came.
  LineRead readChunk(std::size_t room, std::size_t& got);
  LineRead collect(std::string& line, std::size_t limit);

  std::istream& in_;
  std::ostream& out_;
  std::string_view prompt_;
  std::unique_ptr<char[]> chunk_;  // one piece of a line: on the heap, for a small stack
  bool ended_ = false;             // the end of input ended the last line
};

}  // namespace pelm_tools::internal

#endif  // SHELL_STREAM_LINES_H_
