// An exception that reaches the outermost frame of one of the run's threads
// (std::bad_alloc under memory pressure, while a message is formatted)
// would end the process by std::terminate: no summary, the children left
// running, the host lock freed under them. Every thread of the run (the
// fan-out's workers and collector, the stall report, the watch's summary,
// the flow on the main thread) catches it there and ends the run as an
// interruption does: the run's stop, on which the watch ends the children
// and the entry point writes the summary, with status 1.
#pragma once

#include <functional>
#include <string_view>

namespace packager {

// Inside a catch block only: requests the run's stop, then says on standard
// error which thread met which exception. Never throws: a line that cannot
// be formatted is not said, and the stop is requested first.
void EndRunOnFault(std::string_view thread, const std::function<void()>& request_stop) noexcept;

}  // namespace packager
