// Runs one remote operation of the installer on the node it is started on,
// so the end-to-end tests can drive ssh and rsync between real nodes:
//   remote_probe run|exec|rpmcmd|rsync|completion ADDRESS [ARG]
// Prints "ok", the operation's result, or its error message.
#include <string>

#include "base/console.h"
#include "install/remote.h"

int main(int argc, char** argv) {
  using namespace packager;
  if (argc < 3) return 2;
  const std::string op = argv[1], address = argv[2], arg = argc > 3 ? argv[3] : "";
  const Remote remote;
  Status status;
  if (op == "run") status = remote.Run(address, arg);
  else if (op == "exec") status = remote.Exec(address, arg);
  else if (op == "rsync") status = remote.Rsync(address, arg);
  else if (op == "completion") status = remote.AddCompletion(address);
  else if (op == "rpmcmd") {
    console::Out(remote.RpmCommand(address));
    return 0;
  } else return 2;
  console::Out(status ? status->message() : "ok");
  return 0;
}
