#include "table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Asks for large pages under a large array that is reached at random,
// before it is first touched: far fewer address-translation misses.
void adviseHugePages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

constexpr std::size_t kSmallTable = std::size_t{1} << 14;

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
    adviseHugePages(blocks_.back().get(), n);
    return blocks_.back().get();
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;
  std::size_t remaining_ = 0;
  std::size_t nextBlockSize_ = std::size_t{64} << 10;
};

namespace {

std::uint64_t load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint32_t load32(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// A fast multiplicative hash over 8-byte words; names are short. The last
// word overlaps the one before rather than being read a byte at a time.
std::uint32_t hashName(std::string_view name) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h = n * kMul;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      h = (h ^ load64(p + i)) * kMul;
      h ^= h >> 32;
    }
    h = (h ^ load64(p + n - 8)) * kMul;
  } else if (n >= 4) {
    h = (h ^ (load32(p) | std::uint64_t{load32(p + n - 4)} << 32)) * kMul;
  } else if (n > 0) {
    const auto bytes = static_cast<unsigned char>(p[0]) |
                       static_cast<unsigned char>(p[n / 2]) << 8 |
                       static_cast<unsigned char>(p[n - 1]) << 16;
    h = (h ^ bytes) * kMul;
  }
  h ^= h >> 29;
  h *= kMul;
  return static_cast<std::uint32_t>(h >> 32);
}

// Doubles the capacity of `records`, with large pages under a large one.
template <typename T>
void grow(std::vector<T>* records) {
  std::vector<T> bigger;
  bigger.reserve(std::max<std::size_t>(16, records->capacity() * 2));
  adviseHugePages(bigger.data(), bigger.capacity() * sizeof(T));
  bigger.insert(bigger.end(), records->begin(), records->end());
  records->swap(bigger);
}

// Whether `record` holds `name`: word by word, as names are short.
template <typename Record>
bool sameName(const Record& record, std::string_view name) {
  if (record.nameLength != name.size()) return false;
  const char* a = record.block;
  const char* b = name.data();
  std::size_t n = name.size();
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; ++a, ++b, --n)
    if (*a != *b) return false;
  return true;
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
  const Record& r = entries_[i];
  return {r.nameView(), {r.scores(), r.count}};
}

bool examScores::set(std::string_view name, ScoreList scores) {
  if (name.size() > kMaxLength || scores.size > kMaxLength || entries_.size() >= kMaxLength - 1)
    return false;
  set(name, scores, hashName(name));
  return true;
}

void examScores::set(std::string_view name, ScoreList scores, std::uint32_t hash) {
  if (ascending_) {
    if (entries_.empty() || entries_.back().nameView() < name) return append(name, scores, hash);
    if (entries_.back().nameView() == name) return replace(&entries_.back(), scores);
    ascending_ = false;
  }
  // A small table keeps its index sparser: fewer probes, and it costs little.
  const std::size_t wanted = (entries_.size() + 1) * (entries_.size() < kSmallTable ? 4 : 2);
  if (wanted > index_.size()) {
    std::size_t slotCount = 16;
    while (slotCount < wanted) slotCount *= 2;
    rebuildIndex(slotCount);
  }
  const std::size_t slot = findSlot(name, hash);
  if (index_[slot] != 0)
    return replace(&entries_[static_cast<std::uint32_t>(index_[slot]) - 1], scores);
  append(name, scores, hash);
  index_[slot] = std::uint64_t{hash} << 32 | entries_.size();
}

void examScores::prefetchSlot(std::uint32_t hash) const {
  if (!index_.empty()) __builtin_prefetch(&index_[hash & (index_.size() - 1)]);
}

bool examScores::Batch::add(std::string_view name, ScoreList scores) {
  if (name.size() > kMaxLength || scores.size > kMaxLength ||
      table_->entries_.size() + pending_.size() >= kMaxLength - 1)
    return false;
  // A small index stays in the cache: nothing to gain from waiting.
  if (pending_.empty() && (table_->ascending_ || table_->index_.size() < kLargeIndex)) {
    table_->set(name, scores, hashName(name));
    return true;
  }
  if (pending_.size() == kSize) flush();
  pending_.push_back({bytes_.size(), static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(scores.size)});
  const std::size_t at = bytes_.size();
  bytes_.resize(at + name.size() + scores.size);
  std::memcpy(bytes_.data() + at, name.data(), name.size());
  copyScores(reinterpret_cast<Score*>(bytes_.data() + at + name.size()), scores);
  return true;
}

void examScores::Batch::flush() {
  std::uint32_t hashes[kSize];
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    hashes[i] = hashName({bytes_.data() + pending_[i].offset, pending_[i].nameLength});
    table_->prefetchSlot(hashes[i]);
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending& p = pending_[i];
    const char* name = bytes_.data() + p.offset;
    table_->set({name, p.nameLength},
                {reinterpret_cast<const Score*>(name + p.nameLength), p.count}, hashes[i]);
  }
  pending_.clear();
  bytes_.clear();
}

void examScores::append(std::string_view name, ScoreList scores, std::uint32_t hash) {
  char* block = arena_->allocate(name.size() + scores.size);
  std::memcpy(block, name.data(), name.size());
  copyScores(reinterpret_cast<Score*>(block + name.size()), scores);
  const auto count = static_cast<std::uint32_t>(scores.size);
  if (entries_.size() == entries_.capacity()) grow(&entries_);
  entries_.push_back({block, static_cast<std::uint32_t>(name.size()), count, count, hash});
}

void examScores::replace(Record* entry, ScoreList scores) {
  if (scores.size > entry->capacity) {
    // A longer list moves to a new block, name and all. It grows
    // geometrically, so a name whose lines keep getting longer leaves
    // behind at most as much as it finally holds.
    std::size_t capacity = std::max<std::size_t>(scores.size, std::size_t{entry->capacity} * 2);
    capacity = std::min<std::size_t>(capacity, kMaxLength);
    char* block = arena_->allocate(entry->nameLength + capacity);
    std::memcpy(block, entry->block, entry->nameLength);
    entry->block = block;
    entry->capacity = static_cast<std::uint32_t>(capacity);
  }
  copyScores(entry->scores(), scores);
  entry->count = static_cast<std::uint32_t>(scores.size);
}

std::size_t examScores::findSlot(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = index_[i];
    if (slot == 0) return i;
    if (slot >> 32 == hash && sameName(entries_[static_cast<std::uint32_t>(slot) - 1], name))
      return i;
  }
}

void examScores::rebuildIndex(std::size_t slotCount) {
  std::vector<std::uint64_t>().swap(index_);
  index_.reserve(slotCount);
  adviseHugePages(index_.data(), slotCount * sizeof(std::uint64_t));
  index_.assign(slotCount, 0);
  const std::size_t mask = slotCount - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::uint32_t hash = entries_[e].hash;
    std::size_t i = hash & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = std::uint64_t{hash} << 32 | (e + 1);
  }
}

void examScores::sortByName() {
  std::vector<std::uint64_t>().swap(index_);
  if (ascending_) return;
  ascending_ = true;
  reorder(sortedOrder());
  compact();
}

namespace {

// The first 20 bytes of a name as big-endian words, zero-padded: since
// names hold no zero byte, comparing the words compares the bytes.
struct SortKey {
  std::uint64_t first;
  std::uint64_t second;
  std::uint32_t third;
  std::uint32_t entry;
};

template <typename Word>
Word bigEndian(std::string_view name, std::size_t offset) {
  Word word = 0;
  for (std::size_t i = offset; i < offset + sizeof(Word); ++i)
    word =
        static_cast<Word>(word << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0));
  return word;
}

constexpr int kKeyBytes = 20;

// Byte `depth` (0..19) of a key.
unsigned keyByte(const SortKey& key, int depth) {
  if (depth < 8) return static_cast<unsigned>(key.first >> (56 - 8 * depth)) & 0xFF;
  if (depth < 16) return static_cast<unsigned>(key.second >> (56 - 8 * (depth - 8))) & 0xFF;
  return static_cast<unsigned>(key.third >> (24 - 8 * (depth - 16))) & 0xFF;
}

// Sorts keys that share their first `depth` bytes: in place, one byte at a
// time into 256 buckets (American flag sort), and by comparisons once a
// bucket is small or the key's bytes are used up.
template <typename Less>
void radixSort(SortKey* begin, SortKey* end, int depth, const Less& less) {
  constexpr std::size_t kSmall = 64;
  for (;; ++depth) {
    const std::size_t n = end - begin;
    if (n <= kSmall || depth == kKeyBytes) return std::sort(begin, end, less);
    std::size_t count[256] = {};
    for (const SortKey* k = begin; k < end; ++k) ++count[keyByte(*k, depth)];
    if (count[keyByte(*begin, depth)] == n) continue;  // one bucket: nothing to move

    std::size_t bucketEnd[256], next[256];
    std::size_t total = 0;
    for (int b = 0; b < 256; ++b) {
      next[b] = total;
      total += count[b];
      bucketEnd[b] = total;
    }
    for (int b = 0; b < 256; ++b) {
      while (next[b] < bucketEnd[b]) {
        SortKey key = begin[next[b]];
        for (unsigned kb = keyByte(key, depth); kb != static_cast<unsigned>(b);
             kb = keyByte(key, depth))
          std::swap(key, begin[next[kb]++]);
        begin[next[b]++] = key;
      }
    }
    std::size_t start = 0;
    for (int b = 0; b < 256; ++b) {
      radixSort(begin + start, begin + bucketEnd[b], depth + 1, less);
      start = bucketEnd[b];
    }
    return;
  }
}

}  // namespace

// The positions of the entries in ascending byte order of name. Sorting
// small keys that hold the names' first bytes keeps almost every
// comparison away from the arena.
std::vector<std::uint32_t> examScores::sortedOrder() const {
  std::vector<SortKey> keys;
  keys.reserve(entries_.size());
  adviseHugePages(keys.data(), entries_.size() * sizeof(SortKey));
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::string_view name = entries_[e].nameView();
    keys.push_back({bigEndian<std::uint64_t>(name, 0), bigEndian<std::uint64_t>(name, 8),
                    bigEndian<std::uint32_t>(name, 16), static_cast<std::uint32_t>(e)});
  }
  const auto less = [this](const SortKey& a, const SortKey& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    const std::string_view x = entries_[a.entry].nameView(), y = entries_[b.entry].nameView();
    const std::size_t skip = kKeyBytes;
    return x.substr(std::min(skip, x.size())) < y.substr(std::min(skip, y.size()));
  };
  radixSort(keys.data(), keys.data() + keys.size(), 0, less);
  std::vector<std::uint32_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.entry);
  return order;
}

// Puts entries_[order[i]] at position i for every i.
void examScores::reorder(const std::vector<std::uint32_t>& order) {
  constexpr std::size_t kAhead = 16;  // reads are random: ask for them early
  std::vector<Record> sorted;
  sorted.reserve(entries_.size());
  adviseHugePages(sorted.data(), entries_.size() * sizeof(Record));
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) __builtin_prefetch(&entries_[order[i + kAhead]]);
    sorted.push_back(entries_[order[i]]);
  }
  entries_.swap(sorted);
}

// Copies every block, in entry order, into a new arena and frees the old.
void examScores::compact() {
  constexpr std::size_t kAhead = 16;
  auto arena = std::make_unique<Arena>();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + kAhead < entries_.size()) __builtin_prefetch(entries_[i + kAhead].block);
    Record& r = entries_[i];
    char* block = arena->allocate(r.nameLength + r.count);
    std::memcpy(block, r.block, r.nameLength + r.count);
    r.block = block;
    r.capacity = r.count;
  }
  arena_ = std::move(arena);
}
