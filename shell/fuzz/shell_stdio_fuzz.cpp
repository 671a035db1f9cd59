// Fuzzes the shell program's own reader: the fuzz input, expanded, is standard input (a file,
// read through stdio's buffer as the program reads it), and what the shell writes to standard
// output and standard error is compared with a model of the loop and a reference model of the
// reports.
//
// Input layout: the bytes are standard input, except that 0xff, k, c stands for k * 1024 bytes
// c (and for a single 0xff when k is 0), so that lines past stdio's buffers and past the 64 KiB
// that reports are written in come from small inputs; the expanded input stops at 128 KiB. The
// table holds "a", which counts its calls; "r", which reads the next line through std::cin and
// records it; "q", which ends the loop; and a name of 70,000 'n's, which counts.
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "pelm_tools/shell.h"
#include "reference_report.h"

namespace {

int counted = 0;
std::vector<std::string> readByHandler;

void count(std::string) { ++counted; }
void readNext(std::string) {
  std::string line;
  if (std::getline(std::cin, line)) {
    readByHandler.push_back(line);
  } else {
    readByHandler.push_back("<end>");
  }
}
void quit(std::string) { pelm_tools::running = false; }

const std::string kLongName(70000, 'n');

constexpr std::size_t kLongestInput = 128 * 1024;

std::string expand(std::string_view data) {
  std::string input;
  for (std::size_t i = 0; i < data.size() && input.size() < kLongestInput; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte == 0xff && i + 2 < data.size()) {
      const auto repeats = static_cast<unsigned char>(data[i + 1]);
      if (repeats == 0) {
        input += '\xff';
      } else {
        input.append(std::size_t{repeats} * 1024, data[i + 2]);
      }
      i += 2;
    } else {
      input += data[i];
    }
  }
  input.resize(std::min(input.size(), kLongestInput));
  return input;
}

// A file in memory that holds `contents`, positioned at its start.
int memoryFile(const std::string& contents) {
  const int fd = ::memfd_create("shell-fuzz", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  for (std::size_t written = 0; written < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    FUZZ_CHECK(n > 0);
    written += static_cast<std::size_t>(n);
  }
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

std::string contentsOf(int fd) {
  std::string contents;
  FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = expand(std::string_view(reinterpret_cast<const char*>(data), size));

  // The model: the lines of the input, each run or reported, "r" taking the next one.
  std::string expectedOutput = "$: ";
  std::string expectedErrors;
  int expectedCounted = 0;
  std::vector<std::string> expectedRead;
  std::vector<std::string> lines;
  {
    std::string_view rest = input;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      lines.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "q") {
      break;
    }
    if (line == "a" || line == kLongName) {
      ++expectedCounted;
    } else if (line == "r") {
      expectedRead.push_back(i + 1 < lines.size() ? lines[++i] : "<end>");
    } else {
      expectedErrors += testsupport::referenceReport(line);
    }
    expectedOutput += "$: ";
  }

  pelm_tools::clearModules();
  pelm_tools::addModule({"a", &count});
  pelm_tools::addModule({"r", &readNext});
  pelm_tools::addModule({"q", &quit});
  pelm_tools::addModule({kLongName, &count});
  counted = 0;
  readByHandler.clear();

  // Standard input from the memory file, standard output and standard error into others.
  const int in = memoryFile(input);
  const int out = memoryFile({});
  const int errors = memoryFile({});
  const int savedIn = ::dup(STDIN_FILENO);
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErrors = ::dup(STDERR_FILENO);
  std::fflush(stdout);
  std::fflush(stderr);
  __fpurge(stdin);
  std::clearerr(stdin);
  std::cin.clear();
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(errors, STDERR_FILENO);
  const int status = pelm_tools::beginShell();
  std::fflush(stdout);
  ::dup2(savedIn, STDIN_FILENO);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErrors, STDERR_FILENO);
  for (const int fd : {savedIn, savedOut, savedErrors, in}) {
    ::close(fd);
  }
  __fpurge(stdin);
  std::clearerr(stdin);
  std::cin.clear();
  const std::string output = contentsOf(out);
  const std::string reports = contentsOf(errors);
  ::close(out);
  ::close(errors);

  FUZZ_CHECK(status == 0);
  FUZZ_CHECK(counted == expectedCounted);
  FUZZ_CHECK(readByHandler == expectedRead);
  FUZZ_CHECK(output == expectedOutput);
  FUZZ_CHECK(reports == expectedErrors);
  pelm_tools::clearModules();
  return 0;
}
