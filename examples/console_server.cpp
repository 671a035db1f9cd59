// A console served on a Unix-domain socket, one session at a time, as a program's admin socket
// is: `console_server PATH` listens at PATH (readable and writable by its user alone), and each
// client that connects, e.g. `socat - UNIX-CONNECT:PATH`, gets the console until it quits or
// hangs up; the next client waits until then. What the sessions set is kept across them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <streambuf>
#include <string>

#include "pelm_tools/console.h"

namespace {

// One direction of a connection as a stream buffer: reads take what has arrived, and writes
// are sent as they are flushed. A client that has gone makes the stream fail, never the
// process end by SIGPIPE.
class SocketBuffer : public std::streambuf {
 public:
  explicit SocketBuffer(int socket) : socket_(socket) { setp(out_, out_ + sizeof out_); }

 protected:
  int_type underflow() override {
    ssize_t got = 0;
    do {
      got = ::recv(socket_, in_, sizeof in_, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      return traits_type::eof();
    }
    setg(in_, in_, in_ + got);
    return traits_type::to_int_type(in_[0]);
  }
  int_type overflow(int_type c) override {
    if (sync() != 0) {
      return traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    for (char* at = pbase(); at < pptr();) {
      const ssize_t sent = ::send(socket_, at, static_cast<std::size_t>(pptr() - at), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) {
        continue;
      }
      if (sent <= 0) {
        return -1;
      }
      at += sent;
    }
    setp(out_, out_ + sizeof out_);
    return 0;
  }

 private:
  int socket_;
  char in_[4096];
  char out_[4096];
};

// Listens at `path`, taking the place of a socket that no one listens at any more; -1, with
// the reason on standard error, where it cannot.
int listenAt(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    std::cerr << "console_server: socket path too long: " << path << '\n';
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto bound = [&] {
    const mode_t mask = ::umask(077);  // the socket is its user's alone
    const bool done =
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    return done;
  };
  bool ready = listener >= 0 && bound();
  std::string why;  // what is at the path, where it is not a socket that may be replaced
  if (!ready && errno == EADDRINUSE) {
    // A socket left by a server that has ended refuses connections; one in use does not, and
    // anything else at the path is someone's, and stays.
    struct stat status = {};
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::lstat(path.c_str(), &status) != 0 || probe < 0) {
      why = std::strerror(errno);
    } else if (S_ISLNK(status.st_mode)) {
      why = "a symbolic link is there";
    } else if (!S_ISSOCK(status.st_mode)) {
      why = S_ISDIR(status.st_mode) ? "a folder is there" : "a file that is no socket is there";
    } else if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
               errno != ECONNREFUSED) {
      why = "a server is listening there";
    }
    if (probe >= 0) {
      ::close(probe);
    }
    ready = why.empty() && ::unlink(path.c_str()) == 0 && bound();
  }
  if (!ready || ::listen(listener, 8) != 0) {
    std::cerr << "console_server: cannot listen at " << path << ": "
              << (why.empty() ? std::strerror(errno) : why) << '\n';
    if (listener >= 0) {
      ::close(listener);
    }
    return -1;
  }
  return listener;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: console_server PATH\n";
    return 2;
  }
  const int listener = listenAt(argv[1]);
  if (listener < 0) {
    return 1;
  }
  std::map<std::string, std::string> values;  // kept across sessions
  pelm_tools::Console admin("admin");
  admin.setIntro("admin console; help lists the commands");
  admin.setPrompt("admin> ");
  admin.add(
      "set", [&](std::string key, std::string value) { values[key] = value; }, "set KEY VALUE");
  admin.add(
      "get",
      [&](const std::string& key) {
        const auto found = values.find(key);
        admin.out() << (found != values.end() ? found->second : "(none)") << '\n';
      },
      "get KEY");
  admin.add(
      "quit", [&]() { admin.stop(); }, "end the session");
  std::cout << "console_server: listening at " << argv[1] << std::endl;
  for (int session = 1;; ++session) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      std::cerr << "console_server: cannot accept: " << std::strerror(errno) << '\n';
      return 1;
    }
    // Reads and writes through buffers of their own: print() may write while run() reads.
    SocketBuffer received(client);
    SocketBuffer sent(client);
    std::istream in(&received);
    std::ostream out(&sent);
    const int status = admin.run(in, out, out);
    ::close(client);
    std::cout << "console_server: session " << session << " ended"
              << (status != 0 ? " (the client went away)" : "") << std::endl;
  }
}
