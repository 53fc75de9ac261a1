// The two start-up guards. Each returns when start-up may go on and ends the
// process itself when it must not: an installer built long ago asks first,
// and a platform that already carries the tool is refused.
#pragma once

namespace packager {

void checkVersionOutdated();
void checkVersionRestriction();

}  // namespace packager
