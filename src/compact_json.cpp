#include "compact_json.h"

#include <utility>

#include "byte_masks.h"

bool CompactJsonReader::refuse() {
  state_ = kRefused;
  table_ = examScores();
  std::string().swap(name_);
  std::vector<Score>().swap(scores_);
  return false;
}

bool CompactJsonReader::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  while (p < end) {
    switch (state_) {
      case kStart:
        if (*p++ != '{') return refuse();
        state_ = kFirstMember;
        break;
      case kFirstMember:
      case kMember:
        if (*p == '}' && state_ == kFirstMember) {
          ++p;
          state_ = kEnd;
          break;
        }
        if (*p++ != '"') return refuse();
        name_.clear();
        state_ = kName;
        break;
      case kName:
        p = readName(p, end);
        break;
      case kColon:
        if (*p++ != ':') return refuse();
        state_ = kOpenArray;
        break;
      case kOpenArray:
        if (*p++ != '[') return refuse();
        scores_.clear();
        state_ = kFirstScore;
        break;
      case kFirstScore:
      case kScore:
      case kDigits:
        p = readScores(p, end);
        break;
      case kAfterMember:
        if (*p == ',') {
          state_ = kMember;
        } else if (*p == '}') {
          state_ = kEnd;
        } else {
          return refuse();
        }
        ++p;
        break;
      case kEnd:  // only whitespace may follow, as an editor's final line feed
        if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') return refuse();
        ++p;
        break;
      case kRefused:
        return refuse();
    }
    if (p == nullptr) return refuse();
  }
  return true;
}

// Name characters up to the closing quote; a name is never empty.
const char* CompactJsonReader::readName(const char* p, const char* end) {
  const char* start = p;
  while (p < end && is(kName, *p)) ++p;
  name_.append(start, p);
  if (p == end) return p;
  if (*p != '"' || name_.empty()) return nullptr;
  state_ = kColon;
  return p + 1;
}

// Scores separated by commas up to the closing bracket, each 0..255 with
// no leading zero (JSON allows none), as the writer writes them.
const char* CompactJsonReader::readScores(const char* p, const char* end) {
  State state = state_;
  unsigned value = value_;
  if (state != kDigits) {
    // Most scores: two digits, the first not 0, and a comma.
    while (end - p >= 3 && p[0] >= '1' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' &&
           p[2] == ',') {
      scores_.push_back(static_cast<Score>((p[0] - '0') * 10 + (p[1] - '0')));
      p += 3;
      state = kScore;
    }
  }
  for (; p < end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      if (state != kDigits) {
        value = digit;
        state = kDigits;
      } else if (value == 0 || (value = value * 10 + digit) > 255) {
        return nullptr;  // a leading zero, or too large for a score
      }
      continue;
    }
    const bool closes = *p == ']';
    if (state == kDigits) {
      scores_.push_back(static_cast<Score>(value));
      if (*p == ',') {
        state = kScore;
        continue;
      }
    } else if (state != kFirstScore) {
      return nullptr;  // a comma or bracket right after a comma
    }
    if (!closes) return nullptr;
    if (!table_.set(name_, {scores_.data(), scores_.size()})) return nullptr;
    state_ = kAfterMember;
    return p + 1;
  }
  state_ = state;
  value_ = value;
  return p;
}

bool CompactJsonReader::finish(examScores* table) {
  if (state_ != kEnd) return refuse();
  table_.sortByName();
  *table = std::move(table_);
  return true;
}
