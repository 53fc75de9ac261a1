// What an RPM package says of itself, read from its header: the build uses
// it to refuse a package built for another processor than the installer's.
//
// A package file is a 96-byte lead, a signature header padded to a multiple
// of eight bytes, then the main header. A header is a magic of three bytes,
// a version byte and four reserved bytes, then the number of index entries
// and the size of the data store (32-bit, big-endian), the entries (tag,
// type, offset into the store, count: 16 bytes each) and the store.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace packager {

// The package's architecture ("x86_64", "aarch64", "noarch"), as
// `rpm -qp --qf '%{ARCH}'` prints it; an error naming what is wrong when
// the bytes are no RPM package or its header is cut or malformed.
Result<std::string> RpmArchitecture(std::string_view package);

}  // namespace packager
