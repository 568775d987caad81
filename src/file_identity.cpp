#include "file_identity.h"

#include <algorithm>

namespace {

bool listed(const Attributes& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.first == name; });
}

// Gives `to` exactly the attributes `wanted`: those it has that are not
// wanted removed, the wanted ones set. Where the system cannot set them
// one by one (EOPNOTSUPP), they are left for the reading back to compare.
bool setAttributes(FileSystem& fs, const Attributes& wanted, const Handle& to) {
  Attributes theirs;
  if (fs.attributes(to, &theirs) != 0) return false;
  for (const auto& [name, value] : theirs) {
    const int error = listed(wanted, name) ? 0 : fs.removeAttribute(to, name);
    if (error != 0 && error != EOPNOTSUPP) return false;
  }
  for (const auto& [name, value] : wanted) {
    const int error = fs.setAttribute(to, name, value);
    if (error != 0 && error != EOPNOTSUPP) return false;
  }
  return true;
}

bool sameAttributes(Attributes a, Attributes b) {
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace

bool carryIdentity(FileSystem& fs, Process& process, const Handle& from, const NodeInfo& info,
                   const Handle& to) {
  if (info.readOnly) return false;
  if ((info.owner != process.effectiveUser() || info.group != process.effectiveGroup()) &&
      fs.setOwner(to, info.owner, info.group) != 0)
    return false;
  // Setting the owner may clear the set-user-ID bits, and an access
  // control list sets the group bits: the mode comes last.
  Attributes wanted, carried;
  if (fs.attributes(from, &wanted) != 0 || !setAttributes(fs, wanted, to) ||
      fs.setMode(to, info.mode) != 0)
    return false;
  NodeInfo now;
  return fs.status(to, &now) == 0 && now.owner == info.owner && now.group == info.group &&
         now.mode == info.mode && fs.attributes(to, &carried) == 0 &&
         sameAttributes(wanted, carried);
}
