#include "name_order.h"

namespace {

// Names by position, for sortNames().
struct Positions {
  const std::function<std::string_view(std::uint32_t)>& nameAt;
  std::string_view name(std::uint64_t ref) const { return nameAt(static_cast<std::uint32_t>(ref)); }
  void prefetch(std::uint64_t) const {}
};

}  // namespace

std::vector<std::uint32_t> orderByName(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameAt) {
  std::vector<NameKey> keys(count);
  for (std::size_t p = 0; p < count; ++p) keys[p].ref = p;
  std::vector<std::uint32_t> order;
  sortNames(keys.data(), count, Positions{nameAt}, false, &order);
  if (!order.empty() || count == 0) return order;
  order.reserve(count);
  for (const NameKey& key : keys) order.push_back(static_cast<std::uint32_t>(key.ref));
  return order;
}
