// A stand-in for ssh and rsync in fan-out scale runs, laid onto a simulated
// node by bench/stubs.sh under both names. It waits the delay written in
// /etc/fanout-stub-delay, if there is one, and answers without touching the
// network; called as ssh, it fails a peer whose address (its first
// argument) ends in ".13", so a run shows both outcomes.
//
// A static program rather than a shell script: a run of 2,000 peers starts
// it for every call to every peer, and here a script took 3.0 ms of
// processor time a start, a static program 1.3 ms.
#include <fcntl.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void WaitTheDelay() {
  const int fd = ::open("/etc/fanout-stub-delay", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[32] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return;
  const double seconds = std::strtod(text, nullptr);
  if (!(seconds > 0)) return;
  timespec delay{static_cast<time_t>(seconds),
                 static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (::nanosleep(&delay, &delay) != 0) {
  }
}

bool EndsWith(const char* text, const char* end) {
  const size_t length = std::strlen(text), end_length = std::strlen(end);
  return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  WaitTheDelay();
  const char* slash = std::strrchr(argv[0], '/');
  const char* name = slash ? slash + 1 : argv[0];
  if (std::strcmp(name, "ssh") == 0 && argc > 1 && EndsWith(argv[1], ".13")) {
    // One write, the message whole.
    iovec parts[] = {{const_cast<char*>("stub: "), 6},
                     {argv[1], std::strlen(argv[1])},
                     {const_cast<char*>(" is unreachable\n"), 16}};
    (void)::writev(2, parts, 3);
    return 255;
  }
  return 0;
}
