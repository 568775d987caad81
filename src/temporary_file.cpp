#include "temporary_file.h"

namespace {

// A temporary file's name keeps at most this much of the final name, so it
// stays within any file system's limit on a name.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;

}  // namespace

int TemporaryFile::create(const Handle& folder, const std::string& finalName,
                          unsigned permissions) {
  folder_ = &folder;
  finalName_ = finalName;
  int error = fs_.createUnnamed(folder, permissions, &file_);
  if (error == 0) {
    error = fs_.checkNameable(file_);
    if (error == 0) {
      unnamed_ = true;
      return 0;
    }
    file_.reset();  // it could never be given its name
  } else if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    return error;  // the folder's own refusal, not a file system without unnamed files
  }
  return createNamed(permissions);
}

std::string TemporaryFile::candidate() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = "." + finalName_.substr(0, kMaxTemporaryStem) + ".";
  std::uint64_t bits = process_.randomBits();
  for (int i = 0; i < 12; ++i, bits /= (sizeof kLetters - 1))
    name += kLetters[bits % (sizeof kLetters - 1)];
  return name;
}

int TemporaryFile::createNamed(unsigned permissions) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string name = candidate();
    StopHold hold(process_);
    const int error = fs_.openAt(*folder_, name, OpenFor::kCreatingNew, permissions, &file_);
    if (error == 0) {
      name_ = std::move(name);
      process_.markTemporary(folder_, &name_);
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Gives the unnamed file a temporary name; the caller holds the stops.
int TemporaryFile::giveName() {
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
    std::string name = candidate();
    error = fs_.linkInto(file_, *folder_, name);
    if (error == 0) {
      name_ = std::move(name);
      process_.markTemporary(folder_, &name_);
      unnamed_ = false;
    }
  }
  return error;
}

int TemporaryFile::renameOverFinalName() {
  if (unnamed_) {
    if (const int error = giveName()) return error;
  }
  if (const int error = fs_.rename(*folder_, name_, finalName_)) return error;
  forgetName();
  return 0;
}

void TemporaryFile::forgetName() {
  process_.markTemporary(nullptr, nullptr);
  name_.clear();
}

void TemporaryFile::discard() {
  if (!name_.empty()) {
    StopHold hold(process_);
    (void)fs_.remove(*folder_, name_);
    forgetName();
  }
}
