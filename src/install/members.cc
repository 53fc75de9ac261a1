#include "install/members.h"

#include <sys/utsname.h>

#include <limits>

#include "base/file.h"
#include "base/json_field.h"
#include "config/messages.h"
#include "install/node_order.h"

namespace packager {
namespace {

std::string TypeOf(const Json& value) {
  if (value.is_number_float()) return "a number with a fraction or exponent";
  return std::string("a") + (value.is_object() || value.is_array() ? "n " : " ") + value.type_name();
}

Error Mismatch(const std::string& where, const Json& value, const char* wanted) {
  return Error("json: " + where + " is " + TypeOf(value) + ", not " + wanted);
}

Status DecodeInteger(const Json* value, const std::string& where, int64_t* out) {
  if (!value || value->is_null()) return {};
  if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
    return Error("json: " + where + " does not fit in 64 bits");
  }
  if (!value->is_number_integer()) return Mismatch(where, *value, "an integer");
  *out = value->get<int64_t>();
  return {};
}

Status DecodeNode(const Json& value, const std::string& name, NodeInfo* node) {
  if (value.is_null()) return {};
  const std::string where = "node \"" + name + "\"";
  if (!value.is_object()) return Mismatch(where, value, "an object");
  if (auto err = DecodeInteger(JsonField(value, "id"), where + " \"id\"", &node->id)) return err;
  if (auto err = DecodeInteger(JsonField(value, "online"), where + " \"online\"", &node->online)) return err;
  const Json* ip = JsonField(value, "ip");
  if (ip && !ip->is_null()) {
    if (!ip->is_string()) return Mismatch(where + " \"ip\"", *ip, "a string");
    node->ip = ip->get<std::string>();
  }
  return {};
}

}  // namespace

Result<NodeList> DecodeMembers(std::string_view text) {
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::exception& e) {
    return Error(std::string("json: ") + e.what());
  }
  NodeList nodes;
  if (document.is_null()) return nodes;
  if (!document.is_object()) return Mismatch("the member document", document, "an object");
  const Json* list = JsonField(document, "nodelist");
  if (!list || list->is_null()) return nodes;
  if (!list->is_object()) return Mismatch("\"nodelist\"", *list, "an object");
  for (auto it = list->begin(); it != list->end(); ++it) {
    NodeInfo node;
    if (auto err = DecodeNode(it.value(), it.key(), &node)) return *err;
    nodes[it.key()] = std::move(node);
  }
  return nodes;
}

Result<NodeList> ReadClusterMembers(const std::string& path) {
  auto text = ReadWholeFile(path);
  if (!text.ok()) return text.error();
  auto nodes = DecodeMembers(text.value());
  if (!nodes.ok()) return Errorf("%s: %w", {path, nodes.error()});
  return nodes;
}

std::string ThisHostName() {
  struct utsname names;
  if (::uname(&names) != 0) return "";
  return names.nodename;
}

std::string MemberLabel(const std::string& name, const NodeInfo& node) {
  if (!node.ip.empty()) return node.ip;
  return Format(ToEn("%s (无地址)"), {name});
}

NodeList SelectPeersReportingOffline(const NodeList& nodes, const std::string& this_host) {
  NodeList selected;
  for (const auto& [name, node] : nodes) {
    if (name == this_host) continue;
    if (node.online == 1) {
      selected[name] = node;
    } else {
      SayF("节点: %s 不在线，跳过...\n", {MemberLabel(name, node)});
    }
  }
  return selected;
}

std::vector<SharedAddress> ServeEachAddressOnce(NodeList& selected) {
  std::vector<SharedAddress> left_out;
  std::map<std::string, std::string, AddressOrder> first_name_of;
  for (auto it = selected.begin(); it != selected.end();) {
    const auto& [name, node] = *it;
    if (node.ip.empty()) {
      ++it;
      continue;
    }
    const auto [first, inserted] = first_name_of.try_emplace(node.ip, name);
    if (inserted) {
      ++it;
      continue;
    }
    left_out.push_back({name, first->second, selected.at(first->second).ip});
    it = selected.erase(it);
  }
  return left_out;
}

}  // namespace packager
