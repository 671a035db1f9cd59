#include "stream_lines.h"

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

Read StreamLines::readChunk(std::size_t room, std::size_t& got) {
  got = 0;
  if (ended_) {
    return Read::endOfInput;
  }
  // getline stores up to `room` bytes and takes the "\n" that ends them; with `room` bytes
  // stored and no "\n" next it sets failbit, which here means only that the line goes on.
  in_.getline(chunk_.get(), static_cast<std::streamsize>(std::min(room, kChunk) + 1));
  const auto extracted = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) {
    return Read::error;
  }
  if (in_.eof()) {
    got = extracted;
    ended_ = true;
    return extracted != 0 ? Read::line : Read::endOfInput;
  }
  if (in_.fail()) {
    in_.clear();
    got = extracted;
    return Read::longLine;
  }
  got = extracted - 1;  // without the "\n"
  return Read::line;
}

Read StreamLines::collect(std::string& line, std::size_t limit) {
  for (;;) {
    if (line.size() > limit) {
      return Read::longLine;
    }
    // Up to one byte past the limit, so that a line that outgrows it is seen to.
    const std::size_t room = limit - line.size() + (limit - line.size() < kChunk ? 1 : 0);
    std::size_t got = 0;
    const Read read = readChunk(room, got);
    line.append(chunk_.get(), got);
    if (read == Read::endOfInput) {
      // The end of input ends a line that came in chunks before it.
      return line.empty() ? Read::endOfInput : Read::line;
    }
    if (read != Read::longLine) {
      return read;
    }
  }
}

Read StreamLines::read(std::string& line, std::size_t limit) {
  line.clear();
  return collect(line, limit);
}

Read StreamLines::collectMore(std::string& line, std::size_t limit) { return collect(line, limit); }

Read StreamLines::nextPiece(std::string_view& piece) {
  std::size_t got = 0;
  Read read = readChunk(kChunk, got);
  piece = std::string_view(chunk_.get(), got);
  if (read == Read::endOfInput) {
    read = Read::line;  // the end of input ends the line
  }
  return read;
}

}  // namespace pelm_tools::internal
