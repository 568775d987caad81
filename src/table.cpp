#include "table.h"

#include <algorithm>
#include <cstring>

// A bump allocator for names and lists: memory is handed out from large
// blocks and given back only when the table goes, so millions of short
// names cost no per-name heap allocation.
class examScores::Arena {
 public:
  char* allocate(std::size_t n) {
    if (n > remaining_) {
      if (n > nextBlockSize_ / 2) return newBlock(n);  // a large list gets a block of its own
      current_ = newBlock(nextBlockSize_);
      remaining_ = nextBlockSize_;
      nextBlockSize_ = std::min(nextBlockSize_ * 2, kMaxBlockSize);
    }
    char* p = current_;
    current_ += n;
    remaining_ -= n;
    return p;
  }

 private:
  static constexpr std::size_t kMaxBlockSize = std::size_t{4} << 20;

  char* newBlock(std::size_t n) {
    blocks_.emplace_back(new char[n]);
    return blocks_.back().get();
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;
  std::size_t remaining_ = 0;
  std::size_t nextBlockSize_ = std::size_t{64} << 10;
};

namespace {

// A fast multiplicative hash over 8-byte words; names are short.
std::uint32_t hashName(std::string_view name) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = name.size() * kMul;
  const char* p = name.data();
  std::size_t n = name.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMul;
    h ^= h >> 32;
  }
  if (n > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * kMul;
  }
  h ^= h >> 29;
  h *= kMul;
  return static_cast<std::uint32_t>(h >> 32);
}

void copyScores(Score* to, ScoreList from) {
  if (from.size > 0) std::memcpy(to, from.data, from.size);
}

}  // namespace

examScores::examScores() : arena_(std::make_unique<Arena>()) {}
examScores::~examScores() = default;
examScores::examScores(examScores&&) noexcept = default;
examScores& examScores::operator=(examScores&&) noexcept = default;

examScores::Entry examScores::operator[](std::size_t i) const {
  const Record& s = entries_[i];
  return {s.nameView(), {s.scores, s.count}};
}

bool examScores::set(std::string_view name, ScoreList scores) {
  if (name.size() > kMaxLength || scores.size > kMaxLength || entries_.size() >= kMaxLength - 1)
    return false;
  if ((entries_.size() + 1) * 2 > index_.size()) {
    std::size_t slotCount = 16;
    while (slotCount < (entries_.size() + 1) * 2) slotCount *= 2;
    rebuildIndex(slotCount);
  }
  const std::uint32_t hash = hashName(name);
  const std::size_t slot = findSlot(name, hash);
  const auto count = static_cast<std::uint32_t>(scores.size);
  if (index_[slot] != 0) {
    Record& entry = entries_[index_[slot] - 1];
    if (count > entry.capacity) {
      // Grow geometrically, so a name whose lines keep getting longer
      // leaves behind at most as much as it finally holds.
      std::size_t capacity = std::max<std::size_t>(count, std::size_t{entry.capacity} * 2);
      capacity = std::min<std::size_t>(capacity, kMaxLength);
      entry.scores = reinterpret_cast<Score*>(arena_->allocate(capacity));
      entry.capacity = static_cast<std::uint32_t>(capacity);
    }
    copyScores(entry.scores, scores);
    entry.count = count;
    return true;
  }
  // The name and its first list share one allocation.
  char* block = arena_->allocate(name.size() + scores.size);
  std::memcpy(block, name.data(), name.size());
  Score* list = reinterpret_cast<Score*>(block + name.size());
  copyScores(list, scores);
  entries_.push_back({block, list, static_cast<std::uint32_t>(name.size()), count, count, hash});
  index_[slot] = static_cast<std::uint32_t>(entries_.size());
  return true;
}

std::size_t examScores::findSlot(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint32_t e = index_[i];
    if (e == 0) return i;
    const Record& entry = entries_[e - 1];
    if (entry.hash == hash && entry.nameView() == name) return i;
  }
}

void examScores::rebuildIndex(std::size_t slotCount) {
  index_.assign(slotCount, 0);
  const std::size_t mask = slotCount - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    std::size_t i = entries_[e].hash & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = static_cast<std::uint32_t>(e + 1);
  }
}

void examScores::sortByName() {
  // The index holds positions; it is rebuilt by the next set(), if any.
  std::vector<std::uint32_t>().swap(index_);
  auto byName = [](const Record& a, const Record& b) { return a.nameView() < b.nameView(); };
  if (!std::is_sorted(entries_.begin(), entries_.end(), byName))
    std::sort(entries_.begin(), entries_.end(), byName);
}
