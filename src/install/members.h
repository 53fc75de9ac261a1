// The cluster's members, read from the platform's member file, and the
// selection of the peers to serve: every online member but this host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace packager {

inline constexpr std::string_view kMembersFilePath = "/cfs/.members";

struct NodeInfo {
  int64_t id = 0;
  int64_t online = 0;  // 1 means online
  std::string ip;
};

// Node name to member. Nothing depends on the order it is walked in.
using NodeList = std::map<std::string, NodeInfo>;

// Reads and decodes the member file. The read error comes back unchanged
// (it names the file), a decoding error after the file's path.
Result<NodeList> ReadClusterMembers(const std::string& path = std::string(kMembersFilePath));

// Decodes a member file's text: {"nodelist": {NAME: {"id", "online", "ip"}}}.
// Keys match exactly first, otherwise without regard to case; unknown keys
// are ignored; null or missing values are zero; integers have no fraction or
// exponent and fit in 64 bits; any other type fails the whole read.
Result<NodeList> DecodeMembers(std::string_view text);

// The kernel's node name of this host, or "" when it cannot be had.
std::string ThisHostName();

// How the installer names a member to the operator and on its board: by
// its address, or, for a member without one, by its name and "(no
// address)" in the run's language, so that each member without an address
// is one node of its own.
std::string MemberLabel(const std::string& name, const NodeInfo& node);

// The online members other than this host; prints one line for each other
// member that is not online.
NodeList SelectPeersReportingOffline(const NodeList& nodes, const std::string& this_host = ThisHostName());

// A member left out of a selection: a member before it, in name order, has
// its address (a node renamed or added again can stay listed under both
// names).
struct SharedAddress {
  std::string name;       // left out
  std::string kept_name;  // served
  std::string ip;         // the served member's address
};

// Keeps one member per address in `selected`: the first in name order.
// Addresses compare as numbers (node_order.h); members without an address
// are each kept. Returns the members left out, in name order.
std::vector<SharedAddress> ServeEachAddressOnce(NodeList& selected);

}  // namespace packager
