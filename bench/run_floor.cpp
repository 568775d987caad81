// The floor of a whole run, written plainly, for bench/run to time beside
// the tool on the same file:
//   run_floor SCORES REPORT JSON
// Reads the scores file whole, sorts the names of its complete lines with
// the plain radix sort (plain_radix.h), then writes the report (each
// average to two decimals) and the compact JSON object in one pass over
// the names in order, taking each line's digit runs as it goes (no checks,
// no repeated names dropped), and syncs both files. It reads nothing back.
// Its outputs have the tool's shape but are not checked to be its bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plain_radix.h"

namespace {

class Output {
 public:
  explicit Output(const char* path) : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    buffer_.reserve(kSize + 4096);
  }
  bool ok() const { return fd_ >= 0; }
  void put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kSize) drain();
  }
  void put(char c) { buffer_.push_back(c); }
  // Two decimals of hundredths.
  void putHundredths(std::uint64_t hundredths) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = static_cast<char>('0' + hundredths % 10);
    *--p = static_cast<char>('0' + hundredths / 10 % 10);
    *--p = '.';
    std::uint64_t whole = hundredths / 100;
    do {
      *--p = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole > 0);
    put(std::string_view(p, static_cast<std::size_t>(digits + sizeof digits - p)));
  }
  bool finish() {
    drain();
    return fsync(fd_) == 0 && close(fd_) == 0;
  }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  void drain() {
    for (std::size_t at = 0; at < buffer_.size();) {
      const ssize_t n = write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }
  int fd_;
  std::string buffer_;
};

// The two-digit decimal texts of 0..99.
std::string_view scoreText(std::uint8_t score) {
  static const std::string texts = [] {
    std::string t;
    for (int i = 0; i < 100; ++i) t += std::to_string(i + 100).substr(1);
    return t;
  }();
  return std::string_view(texts).substr(2 * score + (score < 10), 2 - (score < 10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: run_floor SCORES REPORT JSON\n");
    return 2;
  }
  const std::string text = plain_radix::readWhole(argv[1]);
  std::vector<std::string_view> lines, names;
  plain_radix::splitLines(text, &lines, &names);
  const std::vector<plain_radix::Key> order = plain_radix::sortedKeys(names);

  // Both outputs in one pass over the names in order, each line read at
  // random once (asked for kAhead names early) and its scores taken from it.
  constexpr std::size_t kAhead = 16;
  Output report(argv[2]), json(argv[3]);
  if (!report.ok() || !json.ok()) return 1;
  report.put("Averages:\n");
  json.put('{');
  std::vector<std::uint8_t> scores;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k + 2 * kAhead < order.size()) {
      __builtin_prefetch(&lines[order[k + 2 * kAhead].line]);
      __builtin_prefetch(&names[order[k + 2 * kAhead].line]);
    }
    if (k + kAhead < order.size()) {
      const std::string_view ahead = lines[order[k + kAhead].line];
      __builtin_prefetch(ahead.data());
      __builtin_prefetch(ahead.data() + ahead.size() - 1);
    }
    const std::string_view line = lines[order[k].line], name = names[order[k].line];
    scores.clear();
    unsigned value = 0;
    bool inRun = false;
    for (std::size_t at = static_cast<std::size_t>(name.data() + name.size() - line.data());
         at < line.size(); ++at) {
      const char c = line[at];
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<unsigned>(c - '0');
        inRun = true;
      } else if (inRun) {
        scores.push_back(static_cast<std::uint8_t>(value));
        value = 0;
        inRun = false;
      }
    }
    report.put(name);
    for (std::size_t pad = name.size(); pad < 20; ++pad) report.put(' ');
    std::uint64_t sum = 0;
    for (const std::uint8_t score : scores) sum += score < 30 ? score : 30;
    const std::uint64_t count = scores.size();
    report.put('\t');
    report.putHundredths((sum * 200 + count) / (2 * count));
    report.put('\t');
    report.putHundredths((sum * 2200 + 3 * count) / (6 * count));
    report.put('\n');
    if (k > 0) json.put(',');
    json.put('"');
    json.put(name);
    json.put("\":[");
    for (std::size_t i = 0; i < scores.size(); ++i) {
      if (i > 0) json.put(',');
      json.put(scoreText(scores[i]));
    }
    json.put(']');
  }
  json.put('}');
  return report.finish() && json.finish() ? 0 : 1;
}
