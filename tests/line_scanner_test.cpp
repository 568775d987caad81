#include "line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "reference_reading.h"

namespace {

// Runs `bytes` through `variant` as one buffer followed by exactly the 64
// bytes of padding it is promised (a read past them is an error under
// AddressSanitizer), filled with `padding` over and over.
ReferenceReading scan(SimdVariant variant, const std::string& bytes, const std::string& padding) {
  // Allocated at its exact size, so that the allocation ends where the
  // padding does.
  std::vector<char> buffer(bytes.size() + 64);
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  for (std::size_t i = 0; i < 64; ++i) buffer[bytes.size() + i] = padding[i % padding.size()];
  examScores table;
  examScores::Batch batch(&table);
  const Status status = addLinesWith(variant, {buffer.data(), bytes.size()}, &batch);
  ReferenceReading result;
  if (!status.ok()) {
    result.error = status.message();
    return result;
  }
  batch.flush();
  table.sortByName();
  result.entries = entriesOf(table);
  return result;
}

// Checks every variant against reading line by line, with paddings whose
// digits and line feeds would change the last line if they were read as
// part of it.
void expectSameAsLineByLine(const std::string& bytes) {
  const ReferenceReading expected = readLineByLine(bytes);
  for (SimdVariant variant : runnableSimdVariants())
    for (const std::string padding : {"\n", "7", "8\n"}) {
      const ReferenceReading got = scan(variant, bytes, padding);
      EXPECT_EQ(got.error, expected.error)
          << simdVariantName(variant) << " on <" << bytes << "> padded with " << padding;
      EXPECT_EQ(got.entries, expected.entries)
          << simdVariantName(variant) << " on <" << bytes << "> padded with " << padding;
    }
}

TEST(LineScannerTest, EveryVariantReadsAsLineByLine) {
  const std::string name60(60, 'n');
  const std::vector<std::string> cases = {
      // Lines the mask path takes, in every separator and position.
      "mario 30\n",
      "mario 30",    // an unterminated last line
      "mario 30 1",  // ... which padding must not complete
      "mario 30\nluigi 2",
      "Rossi_Mario_1000: 18, 19, 20, 21, 22, 23\nBianchi 30 - 32\n",
      "  \tmario\t30/28;27\r\n",
      "mario 30\nluigi 18\nmario 19 20\n",
      "9 30\n",  // a name of digits
      // Runs that are not two digits long, and values out of range.
      "mario 018\n",
      "mario 5\n",
      "mario 100\n",
      "mario 17\n",
      "mario 31\n",
      "mario 33\n",
      "mario 99\n",
      "mario 00\n",
      "mario 30 7\n",
      "mario 30 184467440737095516160\n",
      // Lines in error.
      "\n",
      "mario\n",
      "mario 30\n\nluigi 18\n",
      ", 30\n",
      "mario 30\nluigi 30 2\n",
      // Lengths around the 64 bytes the masks cover.
      name60 + " 2\n",
      name60 + " 30\n",              // 63 bytes and its line feed
      name60 + "  30\n",             // 64 bytes
      name60 + "   30\n",            // 65 bytes
      std::string(61, 'n') + " 30",  // 64 bytes, unterminated
      "m" + std::string(58, ' ') + "30 1\n",
      "m 18 19 20 21 22 23 24 25 26 27 28 29 30 32 18 19 20 21 22 23 24\n",  // 21 runs
      // Bytes that only separate.
      std::string("mario\0 30\x80\xff 28\n", 16),
  };
  for (const std::string& bytes : cases) expectSameAsLineByLine(bytes);
}

// Every byte value inside a name, between scores and inside a score, so
// that each variant's classification of every byte is held against the
// portable one's table.
TEST(LineScannerTest, EveryVariantClassifiesEveryByteAlike) {
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    if (c == '\n') continue;
    expectSameAsLineByLine(std::string("a") + c + "b 30" + c + "28\n");
    expectSameAsLineByLine(std::string(1, c) + "n 2" + c + "4 19\n");
  }
}

// A random line, mostly good: a name and two-digit scores between mixed
// separators, sometimes with a run of another length, a value out of range
// or a stray byte, of any length up to about 100 bytes.
std::string randomLine(std::mt19937* random) {
  const char* const separators[] = {" ", ", ", "\t", "/", "; ", " - ", "\r", "\x80"};
  auto pick = [random](std::size_t n) { return static_cast<std::size_t>((*random)() % n); };
  std::string line(pick(3), ' ');
  line += "n_" + std::to_string(pick(30));
  line += pick(2) ? ": " : " ";
  const std::size_t scores = pick(25);
  for (std::size_t i = 0; i < scores; ++i) {
    if (i > 0) line += separators[pick(8)];
    switch (pick(150)) {
      case 0:
        line += std::to_string(pick(1000));
        break;  // any run of one to three digits
      case 1:
        line += "0" + std::to_string(18 + pick(13));
        break;
      case 2:
        line += std::to_string(10 + pick(90));
        break;  // any two digits
      default:
        line += std::to_string(18 + pick(13));
        break;
    }
  }
  return line;
}

// Random files of a few lines, compared whole: many are read to the end,
// many stop at a line in error.
TEST(LineScannerTest, RandomFilesReadAsLineByLine) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
    std::string bytes;
    const int lines = 1 + static_cast<int>(random() % 8);
    for (int l = 0; l < lines; ++l) bytes += randomLine(&random) + '\n';
    if (random() % 4 == 0) bytes.pop_back();  // an unterminated last line
    expectSameAsLineByLine(bytes);
  }
}

// The scores of the two-digit runs of `text`, all accepted: what the usual
// stretch of a long line holds.
std::vector<Score> runsOf(const std::string& text) {
  std::vector<Score> scores;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (digit && (i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9')))
      scores.push_back(static_cast<Score>((text[i] - '0') * 10 + (text[i + 1] - '0')));
  }
  return scores;
}

// Long stretches of two-digit scores with an unusual run (one or three
// digits, a score not accepted) here and there, at every offset from the
// 64-byte blocks, and stretches of usual runs only: every variant takes
// the same bytes as the portable one, those bytes hold only two-digit
// runs, and their scores are written.
TEST(LineScannerTest, EveryVariantReadsTheUsualStretchOfALongLineAlike) {
  std::mt19937 random(20270103);
  const char* const separators[] = {" ", ", ", "\t", "/", " - ", ";"};
  for (int round = 0; round < 2000 && !::testing::Test::HasFailure(); ++round) {
    const bool usual = round % 2 == 0;
    std::string text = random() % 2 ? "" : " ";
    const std::size_t length = 130 + random() % 700;
    while (text.size() < length) {
      switch (usual ? 3 : random() % 40) {
        case 0:
          text += std::to_string(random() % 10);
          break;  // one digit
        case 1:
          text += std::to_string(100 + random() % 900);
          break;  // three
        case 2:
          text += random() % 2 ? "31" : "17";
          break;  // not accepted
        default:
          text += std::to_string(random() % 4 == 0 ? 32 : 18 + random() % 13);
      }
      text += separators[random() % 6];
    }
    // Exactly the bytes of `text`, then a byte that would end a run read
    // past them.
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('7');
    const char* const end = bytes.data() + text.size();
    std::vector<Score> expected(text.size() / 2 + 64);
    std::size_t expectedCount = 0;
    const std::size_t expectedTaken = readUsualBlocksWith(SimdVariant::kPortable, bytes.data(), end,
                                                          expected.data(), &expectedCount);
    expected.resize(expectedCount);
    EXPECT_EQ(expected, runsOf(text.substr(0, expectedTaken))) << "<" << text << ">";
    // A stretch of usual runs only is taken to within 128 bytes and a
    // block of its end.
    if (usual) {
      EXPECT_GT(expectedTaken + 128 + 64, text.size()) << "<" << text << ">";
    }
    for (SimdVariant variant : runnableSimdVariants()) {
      std::vector<Score> got(text.size() / 2 + 64);
      std::size_t count = 0;
      const std::size_t taken = readUsualBlocksWith(variant, bytes.data(), end, got.data(), &count);
      got.resize(count);
      EXPECT_EQ(taken, expectedTaken) << simdVariantName(variant) << " on <" << text << ">";
      EXPECT_EQ(got, expected) << simdVariantName(variant) << " on <" << text << ">";
    }
  }
}

}  // namespace
