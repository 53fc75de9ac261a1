#include "startup/guards.h"

namespace packager {

// Built by the start-up guards work; until then start-up goes on.
void checkVersionOutdated() {}
void checkVersionRestriction() {}

}  // namespace packager
