// Any bytes as the JSON file read back: decoding never crashes, gives the
// same outcome however the text is cut into pieces, every table it gives
// is written and read back unchanged, and whatever the fast compact reader
// accepts, the general decoder accepts with a table printed the same, also
// when its printed form is drained a piece at a time.
#include <cstdint>
#include <string>

#include "compact_json.h"
#include "fuzz_util.h"
#include "json_copy.h"
#include "json_decoder.h"
#include "printed_form.h"

namespace {

Status decode(std::string_view text, std::size_t cut, examScores* table) {
  JsonTableDecoder decoder;
  if (decoder.feed(text.substr(0, cut))) decoder.feed(text.substr(cut));
  return decoder.finish("fuzz.json", table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where to cut the rest in two.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);

  examScores whole, pieces;
  const Status wholeStatus = decode(text, text.size(), &whole);
  const Status piecesStatus = decode(text, cut, &pieces);

  for (SimdVariant variant : runnableSimdVariants()) {
    CompactJsonReader compact(0, variant);
    std::string fast;
    const bool accepted = compact.feed(text.substr(0, cut)) && compact.feed(text.substr(cut)) &&
                          compact.finish(&fast);
    if (accepted) {
      check(wholeStatus.ok(), "the general decoder accepts what the compact reader accepts");
      check(fast == printedForm(whole), "both readers give the same printed table");
    }
    // Drained after each piece, the reader prints the same bytes in pieces.
    CompactJsonReader drained(0, variant);
    std::string printedInPieces;
    const auto sink = [&printedInPieces](std::string_view piece) { printedInPieces += piece; };
    bool drainedAccepted = drained.feed(text.substr(0, cut));
    if (drainedAccepted) drained.drain(sink);
    drainedAccepted = drainedAccepted && drained.feed(text.substr(cut)) && drained.finish(nullptr);
    check(drainedAccepted == accepted, "draining does not change what the reader accepts");
    if (drainedAccepted) {
      drained.drain(sink);
      check(printedInPieces == fast, "the printed form drained is the printed form held");
    }
  }
  check(wholeStatus.ok() == piecesStatus.ok(), "pieces do not change whether the text decodes");
  if (!wholeStatus.ok()) {
    check(whole.empty() && pieces.empty(), "a failed decoding gives no table");
    return 0;
  }
  const Entries entries = entriesOf(whole);
  check(entries == entriesOf(pieces), "pieces do not change the table");
  for (std::size_t i = 1; i < entries.size(); ++i)
    check(entries[i - 1].first < entries[i].first, "the table is sorted by name, names unique");

  const std::string& path = scratchFileWith("");
  check(writeJson(whole, path).ok(), "a decoded table can be written");
  examScores back;
  const Status backStatus = readJson(path, &back);
  check(backStatus.ok(), "the written table reads back");
  check(entriesOf(back) == entries, "the table reads back unchanged");
  std::string printed;
  check(readJsonPrinted(path, &printed).ok(), "the written table reads back printed");
  check(printed == printedForm(whole), "the printed read-back is the table's printed form");
  return 0;
}
