// The order in which the installer lists nodes to the operator: this host
// first, then IPv4 addresses compared as numbers (10.0.0.2 before
// 10.0.0.10), then IPv6 addresses compared as numbers, then anything else
// (a name, an empty address) as text. An operator scanning a list of a
// hundred peers finds each where a sorted member list would put it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace packager {

// This host, as the package install addresses it.
inline constexpr std::string_view kThisHostAddress = "127.0.0.1";

// Whether `a` comes before `b`; this host comes before every other.
bool NodeBefore(std::string_view a, std::string_view b);

// A map comparator with that order.
struct NodeOrder {
  bool operator()(const std::string& a, const std::string& b) const { return NodeBefore(a, b); }
};

// The same order, where two spellings of one address ("fd00::12",
// "fd00:0::12") are one: a map keyed by it holds each address once.
struct AddressOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

void SortNodes(std::vector<std::string>& addresses);

}  // namespace packager
