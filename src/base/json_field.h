// Reading a field of a JSON object the way the platform's files are read:
// the key spelled exactly if present, otherwise the last key equal to it
// without regard to case.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace packager {

using Json = nlohmann::ordered_json;

// The value of `name` in `object`, or nullptr when no key matches.
const Json* JsonField(const Json& object, std::string_view name);

}  // namespace packager
