// Microbenchmarks of the hot paths: line parsing, the table, the report
// and the JSON writer, and the JSON read-back.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "examscores.h"
#include "json_copy.h"
#include "line_scanner.h"

namespace {

// Builds a table of `students` entries, sorted before it is returned, so the benchmarks that use
// it start from an ordered table. Multiplying by the prime 7919 scrambles the order of insertion
// and keeps the names distinct unless `students` is a multiple of 7919. The product is an int, so
// `students` must stay below about 271,000.
examScores makeTable(int students) {
  examScores table;
  std::vector<Score> scores(6);
  for (int i = 0; i < students; ++i) {
    // The six scores run upwards and wrap from 30 to 18: i = 12 gives 30, 18, 19, 20, 21, 22.
    for (int k = 0; k < 6; ++k) scores[k] = static_cast<Score>(18 + (i + k) % 13);
    table.set("Rossi_Mario_" + std::to_string(i * 7919 % students), {scores.data(), 6});
  }
  table.sortByName();
  return table;
}

void BM_ParseLine(benchmark::State& state) {
  const std::string line = "Esposito_Giulia_4711: 28, 30, 18, 32, 27, 24\n";
  std::string_view name;
  std::vector<Score> scores;
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from dropping a parse whose results nothing else reads.
    benchmark::DoNotOptimize(parseLine(line, &name, &scores));
    benchmark::DoNotOptimize(name);
  }
  state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_ParseLine);

// A buffer of whole lines over 1,000 names, as a file's reader holds it.
std::string repeatedLines(std::size_t lines) {
  std::string text;
  const char* const separators[] = {" ", ", ", "\t", "/", "; ", " - "};
  for (std::size_t i = 0; i < lines; ++i) {
    // 7919 shares no factor with 1,000, so every 1,000 successive lines hold each name once.
    text += "Rossi_Mario_" + std::to_string(i * 7919 % 1000) + (i % 2 ? ": " : " ");
    for (int k = 0; k < 6; ++k) {
      if (k > 0) text += separators[i % 6];
      text += std::to_string(18 + (i * 7 + k * 3) % 13);
    }
    text += '\n';
  }
  return text;
}

// The reading loop alone over each variant this machine runs: lines parsed
// and set in a table of 1,000 names.
void BM_AddLines(benchmark::State& state) {
  // The benchmark's argument is an index into the list of runnable variants.
  const SimdVariant variant = runnableSimdVariants()[state.range(0)];
  const std::size_t kLines = 20000;
  // The 64 bytes of padding stay readable after the last line but are left out of the view, so
  // they are not parsed as input.
  const std::string text = repeatedLines(kLines) + std::string(64, '\0');
  const std::string_view lines(text.data(), text.size() - 64);
  // The table outlives the iterations: the first one adds the 1,000 names, later ones only meet
  // names already there.
  examScores table;
  for (auto _ : state) {
    examScores::Batch batch(&table);
    benchmark::DoNotOptimize(addLinesWith(variant, lines, &batch));
    batch.flush();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(simdVariantName(variant));
}
// DenseRange includes its upper bound, hence the minus one.
BENCHMARK(BM_AddLines)->DenseRange(0, static_cast<int>(runnableSimdVariants().size()) - 1);

void BM_TableSetRepeatedNames(benchmark::State& state) {
  examScores table;
  std::vector<std::string> names;
  // The names are built beforehand so that only set() is timed.
  for (int i = 0; i < 1000; ++i) names.push_back("Rossi_Mario_" + std::to_string(i));
  const Score scores[6] = {28, 30, 18, 32, 27, 24};
  std::size_t i = 0;
  for (auto _ : state) table.set(names[i++ % 1000], {scores, 6});
}
BENCHMARK(BM_TableSetRepeatedNames);

void BM_SortByName(benchmark::State& state) {
  for (auto _ : state) {
    // Sorting leaves the table in order, so each iteration needs a fresh unsorted one, filled with
    // the clock stopped.
    state.PauseTiming();
    examScores table;
    const Score scores[1] = {30};
    for (int i = 0; i < state.range(0); ++i)
      table.set("Rossi_" + std::to_string(i * 7919 % state.range(0)), {scores, 1});
    state.ResumeTiming();
    table.sortByName();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortByName)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteReport(benchmark::State& state) {
  const examScores table = makeTable(static_cast<int>(state.range(0)));
  // Writing to /dev/null keeps the disk's speed out of the figure.
  for (auto _ : state) benchmark::DoNotOptimize(writeReport(table, "/dev/null"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteReport)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteJson(benchmark::State& state) {
  const examScores table = makeTable(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(writeJson(table, "/dev/null"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteJson)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DecodeJson(benchmark::State& state) {
  const examScores table = makeTable(static_cast<int>(state.range(0)));
  const std::string path = "/tmp/examscores-bench.json";
  // The file is written once, before the timed loop; on failure the benchmark is reported as an
  // error and the loop never runs.
  if (!writeJson(table, path).ok()) return state.SkipWithError("cannot write the JSON file");
  for (auto _ : state) {
    examScores back;
    benchmark::DoNotOptimize(readJson(path, &back));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeJson)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadJsonPrinted(benchmark::State& state) {
  const examScores table = makeTable(static_cast<int>(state.range(0)));
  // BM_DecodeJson uses the same path, so each benchmark writes the file anew before reading it.
  const std::string path = "/tmp/examscores-bench.json";
  if (!writeJson(table, path).ok()) return state.SkipWithError("cannot write the JSON file");
  for (auto _ : state) {
    std::string printed;
    benchmark::DoNotOptimize(readJsonPrinted(path, &printed));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadJsonPrinted)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
