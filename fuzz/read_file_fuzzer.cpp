// Any bytes as a scores file: reading never crashes, and it gives what
// parsing each line in turn gives, a later line of a name replacing the
// earlier one, in ascending byte order of name; or the first line's error;
// and so does each variant of the reading loop.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "examscores.h"
#include "fuzz_util.h"
#include "line_scanner.h"
#include "reference_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  examScores table;
  const Status status = readFile(scratchFileWith(bytes), &table);
  const ReferenceReading expected = readLineByLine(bytes);

  if (!expected.error.empty()) {
    check(status.message() == expected.error,
          "the first rejected line's error is the file's error");
    check(table.empty(), "a failed read gives no table");
  } else {
    check(status.ok(), "a file of good lines is read");
    check(entriesOf(table) == expected.entries,
          "the table is the last list of each name, sorted by name");
  }

  // Every variant of the reading loop, over the bytes as one buffer with
  // just the padding it is promised, gives the same.
  // Allocated at its exact size, so that a read past the padding is one
  // past the allocation.
  std::vector<char> padded(size + 64, '\n');
  std::copy(bytes.begin(), bytes.end(), padded.begin());
  for (SimdVariant variant : runnableSimdVariants()) {
    examScores scanned;
    examScores::Batch batch(&scanned);
    const Status added = addLinesWith(variant, {padded.data(), size}, &batch);
    if (!expected.error.empty()) {
      check(added.message() == expected.error, "each variant stops at the same line's error");
    } else {
      check(added.ok(), "each variant reads a file of good lines");
      batch.flush();
      scanned.sortByName();
      check(entriesOf(scanned) == expected.entries, "each variant gives the same table");
    }
  }
  return 0;
}
