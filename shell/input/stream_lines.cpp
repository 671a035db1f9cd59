#include "input/stream_lines.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace pelm_tools::internal {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

StreamLines::StreamLines(std::istream& in, std::ostream& out, std::string_view prompt)
    : in_(in), out_(out), prompt_(prompt), chunk_(new char[kChunk + 1]) {}

StreamLines::~StreamLines() = default;

bool StreamLines::prompt() {
  out_.write(prompt_.data(), static_cast<std::streamsize>(prompt_.size()));
  return static_cast<bool>(out_.flush());
}

LineRead StreamLines::readChunk(std::size_t room, std::size_t& got) {
  got = 0;
  if (ended_) {
    return LineRead::endOfInput;
  }
  // getline stores up to `room` bytes and takes the "\n" that ends them; with `room` bytes
  // stored and no "\n" next it sets failbit, which here means only that the line goes on.
  in_.getline(chunk_.get(), static_cast<std::streamsize>(std::min(room, kChunk) + 1));
  const auto extracted = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) {
    return LineRead::error;
  }
  if (in_.eof()) {
    got = extracted;
    ended_ = true;
    return extracted != 0 ? LineRead::line : LineRead::endOfInput;
  }
  if (in_.fail()) {
    in_.clear();
    got = extracted;
    return LineRead::longLine;
  }
  got = extracted - 1;  // without the "\n"
  return LineRead::line;
}

LineRead StreamLines::collect(std::string& line, std::size_t limit) {
  for (;;) {
    if (line.size() > limit) {
      return LineRead::longLine;
    }
    // Up to one byte past the limit, so that a line that outgrows it is seen to.
    const std::size_t room = limit - line.size() + (limit - line.size() < kChunk ? 1 : 0);
    std::size_t got = 0;
    const LineRead read = readChunk(room, got);
    line.append(chunk_.get(), got);
    if (read == LineRead::endOfInput) {
      // The end of input ends a line that came in chunks before it.
      return line.empty() ? LineRead::endOfInput : LineRead::line;
    }
    if (read != LineRead::longLine) {
      return read;
    }
  }
}

LineRead StreamLines::read(std::string& line, std::size_t limit) {
  line.clear();
  return collect(line, limit);
}

LineRead StreamLines::collectMore(std::string& line, std::size_t limit) {
  return collect(line, limit);
}

LineRead StreamLines::nextPiece(std::string_view& piece) {
  std::size_t got = 0;
  LineRead read = readChunk(kChunk, got);
  piece = std::string_view(chunk_.get(), got);
  if (read == LineRead::endOfInput) {
    read = LineRead::line;  // the end of input ends the line
  }
  return read;
}

}  // namespace pelm_tools::internal
