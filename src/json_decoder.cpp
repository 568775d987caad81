#include "json_decoder.h"

#include <boost/json/basic_parser_impl.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "score_line.h"

namespace json = boost::json;

namespace {

// `text` with its control bytes written as \u00XX, as JSON would escape
// them, so that a message never carries them raw to the terminal.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The parser's own failures, in the tool's words.
std::string describe(const json::error_code& error) {
  if (error == json::error::incomplete) return "il documento è incompleto";
  if (error == json::error::extra_data) return "dati dopo la fine del documento";
  return "errore di sintassi";
}

// Fills a table from the parser's events, checking the shape as it goes:
// one object, whose members are arrays, whose elements are integers that
// fit a Score. Names must be names the scores file could hold, so that
// the table can always be written back without escapes.
class TableHandler {
 public:
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }

  bool on_object_begin(json::error_code& ec) {
    if (depth_ != kDocument) return wrongKind(ec);
    depth_ = kMember;
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    depth_ = kDocument;
    return true;
  }

  bool on_key_part(json::string_view part, std::size_t, json::error_code&) {
    appendToName(part);
    return true;
  }
  bool on_key(json::string_view part, std::size_t, json::error_code& ec) {
    appendToName(part);
    nameComplete_ = true;
    if (!isName(name_)) return fail(ec, "il nome <" + printable(name_) + "> non è valido");
    return true;
  }

  bool on_array_begin(json::error_code& ec) {
    if (depth_ != kMember) return wrongKind(ec);
    depth_ = kElement;
    scores_.clear();
    return true;
  }
  bool on_array_end(std::size_t, json::error_code& ec) {
    depth_ = kMember;
    if (!table_.set(name_, {scores_.data(), scores_.size()})) {
      tooLarge_ = true;
      return fail(ec, "");
    }
    return true;
  }

  bool on_int64(std::int64_t value, json::string_view text, json::error_code& ec) {
    if (depth_ != kElement) return wrongKind(ec);
    if (value < 0 || value > std::numeric_limits<Score>::max()) return outOfRange(text, ec);
    scores_.push_back(static_cast<Score>(value));
    numberStart_.clear();
    return true;
  }
  bool on_uint64(std::uint64_t, json::string_view text, json::error_code& ec) {
    if (depth_ != kElement) return wrongKind(ec);
    return outOfRange(text, ec);
  }
  // The start of a number that goes on in the next piece of the text.
  bool on_number_part(json::string_view part, json::error_code&) {
    numberStart_.append(part.data(), part.size());
    return true;
  }

  bool on_double(double, json::string_view, json::error_code& ec) { return wrongKind(ec); }
  bool on_string_part(json::string_view, std::size_t, json::error_code& ec) {
    return wrongKind(ec);
  }
  bool on_string(json::string_view, std::size_t, json::error_code& ec) { return wrongKind(ec); }
  bool on_bool(bool, json::error_code& ec) { return wrongKind(ec); }
  bool on_null(json::error_code& ec) { return wrongKind(ec); }
  // Comments are not enabled in the parse options, so these never come.
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  examScores& table() { return table_; }
  const std::string& problem() const { return problem_; }
  // Whether the text held more than a table can.
  bool tooLarge() const { return tooLarge_; }

 private:
  enum Depth { kDocument, kMember, kElement };

  void appendToName(json::string_view part) {
    if (nameComplete_) name_.clear();
    nameComplete_ = false;
    name_.append(part.data(), part.size());
  }

  // A value of the wrong kind where the depth says what was expected.
  bool wrongKind(json::error_code& ec) {
    switch (depth_) {
      case kDocument:
        return fail(ec, "il documento non è un oggetto");
      case kMember:
        return fail(ec, "il valore di <" + name_ + "> non è una lista");
      case kElement:
        break;
    }
    return fail(ec, "un elemento della lista di <" + name_ + "> non è un intero");
  }

  // `text` is the end of the number, after any start that came in earlier
  // pieces.
  bool outOfRange(json::string_view text, json::error_code& ec) {
    return fail(ec, "il voto " + numberStart_ + std::string(text.data(), text.size()) + " di <" +
                        name_ + "> è fuori intervallo");
  }

  bool fail(json::error_code& ec, std::string problem) {
    problem_ = std::move(problem);
    ec = json::error::syntax;  // replaced by problem_ in the message
    return false;
  }

  examScores table_;
  Depth depth_ = kDocument;
  std::string name_;
  bool nameComplete_ = true;
  std::vector<Score> scores_;
  std::string numberStart_;
  std::string problem_;
  bool tooLarge_ = false;
};

}  // namespace

class JsonTableDecoder::Parser : public json::basic_parser<TableHandler> {
 public:
  Parser() : json::basic_parser<TableHandler>(json::parse_options()) {}
  json::error_code error;
};

JsonTableDecoder::JsonTableDecoder() : parser_(std::make_unique<Parser>()) {}
JsonTableDecoder::~JsonTableDecoder() = default;

bool JsonTableDecoder::feed(std::string_view piece) {
  if (parser_->error) return false;
  const std::size_t used = parser_->write_some(true, piece.data(), piece.size(), parser_->error);
  if (!parser_->error && used < piece.size()) parser_->error = json::error::extra_data;
  return !parser_->error;
}

Status JsonTableDecoder::finish(std::string_view source, examScores* table) {
  *table = examScores();
  if (!parser_->error) parser_->write_some(false, "", 0, parser_->error);
  if (parser_->error) {
    const TableHandler& handler = parser_->handler();
    if (handler.tooLarge()) return tableTooLarge(source);
    std::string message = "JSON non valido in <";
    message.append(source).append(">: ");
    message.append(handler.problem().empty() ? describe(parser_->error) : handler.problem());
    return Status::Error(std::move(message));
  }
  *table = std::move(parser_->handler().table());
  table->sortByName();
  return Status();
}
