/*
 * Turns a finished review into one JSON object, built front to back in a single string.
 * reviewJson() drives one JsonWriter through chained calls, and array() and writeWarning() append
 * to that same writer. The writer places the commas but does not check nesting, so callers must
 * pair each begin() with its end() and follow each key() with exactly one value.
 */
#include "review_json.h"

#include <cstdio>
#include <vector>

#include "utf8.h"

namespace {

class JsonWriter {
 public:
  std::string take() { return std::move(out_); }

  JsonWriter& begin(char bracket) {
    separate();
    out_ += bracket;
    first_ = true;
    return *this;
  }
  JsonWriter& end(char bracket) {
    out_ += bracket;
    first_ = false;
    return *this;
  }
  // The name goes out unescaped, so it must hold no quote, backslash or control character.
  JsonWriter& key(const char* name) {
    separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    first_ = true;
    return *this;
  }
  JsonWriter& number(std::size_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
  }
  JsonWriter& literal(const char* text) {
    separate();
    out_ += text;
    return *this;
  }
  JsonWriter& text(std::string_view value);

 private:
  // One flag serves any depth: begin() and key() set it so that what follows gets no comma, and
  // end() clears it because the closed value is now an element of its parent. After '[' the
  // numbers 1 and 2 give "[1,2".
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string out_;
  bool first_ = true;
};

JsonWriter& JsonWriter::text(std::string_view value) {
  separate();
  out_ += '"';
  for (std::size_t at = 0; at < value.size();) {
    const unsigned char c = value[at];
    const std::size_t length = utf8Length(value.substr(at));
    // No valid character starts here: one byte is replaced and skipped, so the loop still
    // advances, and two stray bytes give two U+FFFD.
    if (length == 0) {
      out_ += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out_ += escaped;
    } else {
      out_.append(value.substr(at, length));
    }
    at += length;
  }
  out_ += '"';
  return *this;
}

template <typename T, typename Write>
void array(JsonWriter* json, const char* name, const std::vector<T>& values, Write write) {
  json->key(name).begin('[');
  for (const T& value : values) write(value);
  json->end(']');
}

const char* kindName(NameWarning::Kind kind) {
  switch (kind) {
    case NameWarning::kRepeated:
      return "repeated";
    case NameWarning::kFirstWord:
      return "firstWord";
    case NameWarning::kCut:
      return "cut";
    case NameWarning::kCase:
      return "case";
  }
  return "";
}

void writeWarning(const NameWarning& w, JsonWriter* json) {
  json->begin('{');
  json->key("kind").text(kindName(w.kind)).key("line").number(w.line);
  switch (w.kind) {
    case NameWarning::kRepeated:
      json->key("name").text(w.names[0]);
      array(json, "lines", w.lines, [&](std::size_t n) { json->number(n); });
      json->key("lineCount").number(w.lineCount).key("kept").number(w.kept);
      break;
    case NameWarning::kCase:
      array(json, "names", w.names, [&](std::string_view n) { json->text(n); });
      array(json, "lines", w.lines, [&](std::size_t n) { json->number(n); });
      // For this kind lineCount holds the number of names, which can exceed the names listed.
      json->key("nameCount").number(w.lineCount);
      break;
    case NameWarning::kCut:
      json->key("character").text(w.character);
      json->key("characterIsUtf8").literal(w.characterIsUtf8 ? "true" : "false");
      [[fallthrough]];
    case NameWarning::kFirstWord:
      json->key("name").text(w.names[0]).key("written").text(w.written).key("rest").text(w.rest);
      json->key("suggestion").text(w.suggestion);
      break;
  }
  json->end('}');
}

}  // namespace

std::string reviewJson(const ScoresReview& review, std::string_view file) {
  JsonWriter json;
  json.begin('{').key("notText");
  if (review.kind == FileKind::kText) {
    json.literal("null");
  } else {
    json.begin('{').key("kind").text(fileKindName(review.kind)).end('}');
  }
  array(&json, "warnings", review.warnings, [&](const NameWarning& w) { writeWarning(w, &json); });
  json.key("warningCount").number(review.warningCount);
  array(&json, "rejected", review.rejected, [&](const RejectedLine& r) {
    json.begin('{').key("line").number(r.line).key("message").text(r.message);
    // The subtraction needs r.bytes to be a view into `file` itself, not a copy: a line that
    // begins 40 bytes in gives 40.
    json.key("start").number(static_cast<std::size_t>(r.bytes.data() - file.data()));
    json.key("length").number(r.bytes.size()).end('}');
  });
  json.key("rejectedCount").number(review.rejectedCount);
  return json.end('}').take();
}
