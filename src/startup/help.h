// The help screen: the tool's name, the configured description and the
// options, in the run's language.
#pragma once

#include "config/config.h"

namespace packager {

// Writes the help screen of `config` to standard output.
void ShowHelp(const Config& config);

}  // namespace packager
