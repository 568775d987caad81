// Runs one of the tool's byte-classifying loops over a file PASSES times
// in the SIMD variant named, and nothing else: under an emulator that
// counts the instructions it runs, the difference between two and one
// passes is one pass's count, start-up and reading the file left out.
//   examscores_kernels scan VARIANT SCORES PASSES  the scores file's lines
//                                                  taken apart into a table
//   examscores_kernels json VARIANT JSON PASSES    the compact JSON text read
//                                                  back into its printed form
// VARIANT is one of the names simd_variants.h gives, that this machine runs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "compact_json.h"
#include "examscores.h"
#include "line_scanner.h"
#include "simd_variants.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "examscores_kernels: %s\n", message.c_str());
  std::exit(2);
}

bool findVariant(const std::string& name, SimdVariant* variant) {
  for (SimdVariant v : runnableSimdVariants())
    if (name == simdVariantName(v)) {
      *variant = v;
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) fail("usage: examscores_kernels scan|json VARIANT FILE PASSES");
  const std::string loop = argv[1];
  SimdVariant variant;
  if (!findVariant(argv[2], &variant)) fail(std::string("no variant ") + argv[2] + " runs here");
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) fail(std::string("cannot read ") + argv[3]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t size = text.size();
  text.append(64, '\n');  // the padding the scanner is promised after the lines
  const int passes = std::atoi(argv[4]);
  examScores table;
  for (int pass = 0; pass < passes; ++pass) {
    if (loop == "scan") {
      examScores::Batch batch(&table);
      if (!addLinesWith(variant, {text.data(), size}, &batch).ok())
        fail(std::string(argv[3]) + " is not a good scores file");
      batch.flush();
    } else if (loop == "json") {
      CompactJsonReader reader(size, variant);
      std::string printed;
      if (!reader.feed({text.data(), size}) || !reader.finish(&printed))
        fail(std::string(argv[3]) + " is not the compact JSON form");
    } else {
      fail("no loop " + loop);
    }
  }
  return 0;
}
