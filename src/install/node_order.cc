#include "install/node_order.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace packager {
namespace {

// The address's rank (0 this host, 1 IPv4, 2 IPv6, 3 anything else) and
// its bytes, network order, so that bytes compare as numbers.
struct SortKey {
  int rank = 3;
  std::array<unsigned char, 16> bytes{};
  std::string_view text;
  auto Tie() const { return std::tie(rank, bytes, text); }
  // Without the text of an address: its spellings are one.
  auto AddressTie() const { return std::make_tuple(rank, bytes, rank == 3 ? text : std::string_view()); }
};

SortKey KeyOf(std::string_view address) {
  SortKey key;
  key.text = address;
  if (address == kThisHostAddress) {
    key.rank = 0;
    return key;
  }
  // inet_pton wants a terminated string; an address is short.
  char text[64];
  if (address.empty() || address.size() >= sizeof text) return key;
  std::memcpy(text, address.data(), address.size());
  text[address.size()] = '\0';
  if (::inet_pton(AF_INET, text, key.bytes.data()) == 1) {
    key.rank = 1;
  } else if (::inet_pton(AF_INET6, text, key.bytes.data()) == 1) {
    key.rank = 2;
  }
  return key;
}

}  // namespace

bool NodeBefore(std::string_view a, std::string_view b) {
  return KeyOf(a).Tie() < KeyOf(b).Tie();
}

bool AddressOrder::operator()(const std::string& a, const std::string& b) const {
  return KeyOf(a).AddressTie() < KeyOf(b).AddressTie();
}

void SortNodes(std::vector<std::string>& addresses) {
  std::sort(addresses.begin(), addresses.end(), NodeOrder{});
}

}  // namespace packager
