#include "pelm_tools/string_tokenizer.h"

#include <climits>
#include <iostream>
#include <utility>

#include "scan_paths.h"

namespace pelm_tools {

StringTokenizer::StringTokenizer(std::string text, std::string delimiter)
    : StringTokenizer(std::move(text), std::move(delimiter), &std::cout) {}

StringTokenizer::StringTokenizer(std::string text, std::string delimiter, std::ostream* trace)
    : text_(std::move(text)),
      delimiter_(std::move(delimiter)),
      trace_(trace),
      block_(text_.data()) {
  if (trace_ != nullptr) {
    *trace_ << text_ << '\n';
  }
  moreTokens_ = findDelimiter(text_) != std::string_view::npos;
}

std::string_view StringTokenizer::remaining() const { return {next(), bytesFrom(next())}; }

std::size_t StringTokenizer::findDelimiter(std::string_view in) const {
  return delimiter_.empty() ? std::string_view::npos : in.find(delimiter_);
}

std::string StringTokenizer::nextTokenFromScan() {
  const std::string_view rest = remaining();
  if (delimiter_.size() != 1) {
    const std::size_t position = findDelimiter(rest);
    if (position == std::string_view::npos) {
      return lastToken();
    }
    block_ = rest.data() + position + delimiter_.size();
    offset_ = 0;
    return std::string(rest.substr(0, position));
  }
  // nextToken() scanned the first block already, where there is a whole one.
  const internal::FoundBlock found =
      internal::findAfterScannedBlock(rest.data(), rest.size(), delimiter_.front());
  if (found.bits == 0) {
    return lastToken();
  }
  block_ = found.block;
  const unsigned first = internal::lowestBit(found.bits);
  ahead_ = found.bits & (found.bits - 1);
  offset_ = first + 1;
  return std::string(rest.data(), block_ + first);
}

std::string StringTokenizer::lastToken() {
  moreTokens_ = false;
  return std::string(remaining());
}

int StringTokenizer::countTokens() {
  // The steps of the caller's nextToken() loop, counted without taking them, so that neither
  // the unconsumed text nor `moreTokens_` changes and no token string is built. A one-byte
  // delimiter is never part of another, so its steps are its occurrences.
  const std::string_view rest = remaining();
  std::size_t count = 0;
  if (moreTokens_) {
    count = 1;  // the token after the last delimiter
    if (delimiter_.size() == 1) {
      count += internal::currentScanPath().count(rest.data(), rest.size(), delimiter_.front());
    } else {
      std::string_view unstepped = rest;
      for (std::size_t p = findDelimiter(unstepped); p != std::string_view::npos;
           p = findDelimiter(unstepped)) {
        ++count;
        unstepped.remove_prefix(p + delimiter_.size());
      }
    }
  }
  if (trace_ != nullptr) {
    *trace_ << rest << '\n';
  }
  return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace pelm_tools
