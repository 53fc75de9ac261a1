#include "install/run_fault.h"

#include <exception>
#include <string>

#include "config/messages.h"

namespace packager {

void EndRunOnFault(std::string_view thread, const std::function<void()>& request_stop) noexcept {
  try {
    if (request_stop) request_stop();
  } catch (...) {
    // A stop that cannot be requested: the run goes on as it can.
  }
  try {
    std::string what = "unknown exception";
    try {
      throw;
    } catch (const std::exception& err) {
      what = err.what();
    } catch (...) {
    }
    ComplainF("\n安装器内部错误（%s）: %s，安装停止\n", {thread, what});
  } catch (...) {
    // Not even the line could be had; the summary still says where each
    // node stopped.
  }
}

}  // namespace packager
