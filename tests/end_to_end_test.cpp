// Runs the real binary on real files and checks standard output, the exit
// status and the bytes of every file it writes or must leave alone.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// The later bianchi_anna line replaces the earlier one: the expected texts below hold 19 and 18,
// not 18 and 32 nor all four. The last line has no line feed and must still be read.
const std::string kScores =
    "Rossi_Mario: 28, 30, 27\n"
    "bianchi_anna 18 32\r\n"
    "Verdi 30/30/32\n"
    "bianchi_anna 19 18\n"
    "neri 24";

// Names stand in byte order, capitals before small letters, padded to 20 columns. The second
// number is the average times 110/30: Rossi_Mario has 85/3 = 28.33, and 28.333 * 11/3 = 103.89. A
// 32 counts as 30 here, so Verdi's 30, 30, 32 average 30.00 and not 30.67, while the JSON below
// keeps the 32.
const std::string kReport =
    "Averages:\n"
    "Rossi_Mario         \t28.33\t103.89\n"
    "Verdi               \t30.00\t110.00\n"
    "bianchi_anna        \t18.50\t67.83\n"
    "neri                \t24.00\t88.00\n";

const std::string kJson =
    R"({"Rossi_Mario":[28,30,27],"Verdi":[30,30,32],"bianchi_anna":[19,18],"neri":[24]})";

const std::string kMap =
    "map[Rossi_Mario:[28 30 27] Verdi:[30 30 32] bianchi_anna:[19 18] neri:[24]]";

// Matches none of the expected outputs, so a file that still holds it was left alone.
const std::string kOld = "earlier content\n";

// Builds the expected console text from the stage lines. A failing run prints the lines of the
// stages it reached and then its error, so the tests join just those lines; a successful one
// prints what fullRun() returns.
class EndToEnd : public ThreePathsTest {
 protected:
  // Stage announcements as the tool prints them.
  std::string stage1(const std::string& p) { return "Reading from file " + p + "\n"; }
  std::string stage2(const std::string& p) { return "Writing report to file " + p + "\n"; }
  std::string stage3(const std::string& p) { return "Writing to " + p + " in json format\n"; }
  std::string readBack(const std::string& p) { return "Reading back from " + p + "\n"; }

  std::string fullRun(const std::string& map) {
    return stage1(scores_) + stage2(report_) + stage3(json_) + readBack(json_) +
           "Resulting map: " + map + "\n";
  }

  // Places earlier report and JSON files, so a test can see they stay.
  void placeOldOutputs() {
    writeBytes(report_, kOld);
    writeBytes(json_, kOld);
  }
};

TEST_F(EndToEnd, FullRunWritesReportJsonAndPrintsTheTable) {
  writeBytes(scores_, kScores);
  placeOldOutputs();
  const RunResult run = runTool({scores_, report_, json_});
  EXPECT_EQ(run.out, fullRun(kMap));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(readBytes(json_), kJson);
  EXPECT_EQ(readBytes(scores_), kScores);
}

TEST_F(EndToEnd, EmptyScoresFileGivesEmptyOutputs) {
  writeBytes(scores_, "");
  const RunResult run = runTool({scores_, report_, json_});
  EXPECT_EQ(run.out, fullRun("map[]"));
  EXPECT_EQ(run.status, 0);
  // With no students the report is still written, with its heading alone, and the JSON is an empty
  // object rather than an empty file.
  EXPECT_EQ(readBytes(report_), "Averages:\n");
  EXPECT_EQ(readBytes(json_), "{}");
}

// Paths are used and announced as given, whatever letters they hold; on
// Windows either separator works, and an output replaces its earlier file.
TEST_F(EndToEnd, PathsWithBlanksAndAnyLettersAreUsedAsGiven) {
  const std::string folder = path("sub dir/Università");
  // The name is UTF-8 in a std::string, and u8path() says so; on Windows a path built straight
  // from the string would be read in the active code page.
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  std::vector<std::string> separators = {"/"};
#if defined(_WIN32)
  separators.push_back("\\");
#endif
  for (const std::string& separator : separators) {
    const std::string scores = folder + separator + "оценки_Łukasz.txt";
    const std::string report = folder + separator + "résumé report.txt";
    const std::string json = folder + separator + "voti €.json";
    writeBytes(scores, kScores);
    writeBytes(report, kOld);
    const RunResult run = runTool({scores, report, json});
    EXPECT_EQ(run.out, stage1(scores) + stage2(report) + stage3(json) + readBack(json) +
                           "Resulting map: " + kMap + "\n")
        << separator;
    EXPECT_EQ(run.status, 0) << separator;
    EXPECT_EQ(readBytes(report), kReport) << separator;
    EXPECT_EQ(readBytes(json), kJson) << separator;
  }
}

#if defined(_WIN32)
// Paths past the file functions' old limit of 260 characters are given to
// them in their extended-length form: an existing report replaced, a new
// JSON file, and no temporary file left behind.
TEST_F(EndToEnd, PathsLongerThanTheOldLimitWork) {
  // Names of 120 characters stay under the limit for a single name, yet two of them bring the
  // whole path past 260.
  const std::string top = path(std::string(120, 'a'));
  const std::string folder = top + "/" + std::string(120, 'b') + "/c";
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  // The C runtime under the tests is held to the limit: they list and remove
  // the folder with the system's functions, in its extended-length form.
  const auto extended = [](const std::string& p) {
    // The prefix turns off the system's own path parsing, so the path must already be absolute and
    // hold backslashes only; absolute() and make_preferred() see to that.
    return L"\\\\?\\" +
           std::filesystem::absolute(std::filesystem::u8path(p)).make_preferred().wstring();
  };
  ASSERT_GT(extended(folder).size(), 4u + 260u);
  const std::string scores = folder + "/scores.txt";
  const std::string report = folder + "\\report.txt";
  const std::string json = folder + "/scores.json";
  writeBytes(scores, kScores);
  writeBytes(report, kOld);
  const RunResult run = runTool({scores, report, json});
  EXPECT_EQ(run.out, stage1(scores) + stage2(report) + stage3(json) + readBack(json) +
                         "Resulting map: " + kMap + "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report), kReport);
  EXPECT_EQ(readBytes(json), kJson);
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW((extended(folder) + L"\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    // cFileName is a plain array: compared with a std::wstring its characters count, compared with
    // a bare literal only the addresses would.
    if (found.cFileName != std::wstring(L".") && found.cFileName != std::wstring(L".."))
      names.insert(found.cFileName);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  EXPECT_EQ(names, (std::set<std::wstring>{L"report.txt", L"scores.json", L"scores.txt"}));
  for (const std::wstring& name : names) ::DeleteFileW((extended(folder) + L"\\" + name).c_str());
  // RemoveDirectoryW takes only empty folders, so the files go first and then the folders from the
  // deepest up: c, the b folder, the a folder. The next parent is shorter than top, which ends the
  // loop.
  for (std::string at = folder; at.size() >= top.size(); at = at.substr(0, at.rfind('/')))
    ::RemoveDirectoryW(extended(at).c_str());
}
#endif

TEST_F(EndToEnd, ArgumentsAfterTheThirdAreIgnored) {
  writeBytes(scores_, kScores);
  // The fourth argument names a file that must not be created, and --help in fifth place must not
  // bring up the help text.
  const RunResult run = runTool({scores_, report_, json_, path("extra"), "--help"});
  EXPECT_EQ(run.out, fullRun(kMap));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(readBytes(path("extra")), "<missing>");
}

TEST_F(EndToEnd, FewerThanThreeArgumentsGiveHelpVersionOrUsage) {
  writeBytes(scores_, kScores);
  const std::string usage = "Errore uso: examscores file_voti file_report file_json\n";
  // The text --help prints has one copy, which the build puts in the binary.
  const std::string help = readBytes(EXAMSCORES_HELP_FILE);
  // rfind() from position 0 can match only at the start, so this tests how the text begins. It
  // also ends the test if the help file is missing, before its text serves as expected output.
  ASSERT_EQ(help.rfind("Usage: examscores file_voti file_report file_json\n", 0), 0u) << help;
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // --help and --version count only as the sole argument and in this exact spelling. Joined
  // together, in capitals or as -h they give the usage line and status 1, like too few paths.
  const std::vector<Case> cases = {
      {{"--help"}, help, 0},
      {{"--version"}, "examscores 1.0.0\n", 0},
      {{}, usage, 1},
      {{scores_}, usage, 1},
      {{scores_, report_}, usage, 1},
      {{"--help", "--version"}, usage, 1},
      {{"-h"}, usage, 1},
      {{"--HELP"}, usage, 1},
  };
  for (const Case& c : cases) {
    std::string label = "args:";
    for (const std::string& a : c.args) label += " " + a;
    const RunResult run = runTool(c.args);
    EXPECT_EQ(run.out, c.out) << label;
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_EQ(run.err, "") << label;
    EXPECT_EQ(readBytes(report_), "<missing>") << label;
    EXPECT_EQ(readBytes(scores_), kScores) << label;
  }
}

TEST_F(EndToEnd, WithThreePathsEveryArgumentIsAPath) {
  writeBytes(scores_, kScores);
  const RunResult run = runTool({"--help", report_, json_});
  EXPECT_EQ(run.out, stage1("--help") + "Errore " + missingFileError("open", "--help") + "\n");
  EXPECT_EQ(run.status, 1);
}

TEST_F(EndToEnd, RejectedLineStopsTheRunAndLeavesOutputsAlone) {
  struct Case {
    std::string scores;
    std::string error;  // as printed, over two console lines
  };
  // The message quotes the line with its own ending, CR included, so the closing > falls on the
  // next console line; the last case has no line feed and stays on one. The first case has two bad
  // scores, 31 and 17, and only the earlier is reported.
  const std::vector<Case> cases = {
      {"luigi 30\nmario 31\npeach 17\n", "Errore Voto 31 non corretto in <mario 31\n>\n"},
      {"luigi 30\r\nmario 30 1\r\n", "Errore Voto 1 non corretto in <mario 30 1\r\n>\n"},
      {"luigi 30\n\n", "Errore Nome o lista esami vuota in <\n>\n"},
      {"luigi 30\nmario 31", "Errore Voto 31 non corretto in <mario 31>\n"},
  };
  for (const Case& c : cases) {
    writeBytes(scores_, c.scores);
    placeOldOutputs();
    const RunResult run = runTool({scores_, report_, json_});
    // No report announcement is expected: the scores are read to the end before an output is
    // opened, so even a bad last line leaves both files as they were.
    EXPECT_EQ(run.out, stage1(scores_) + c.error) << "scores: " << c.scores;
    EXPECT_EQ(run.status, 1) << "scores: " << c.scores;
    EXPECT_EQ(readBytes(report_), kOld) << "scores: " << c.scores;
    EXPECT_EQ(readBytes(json_), kOld) << "scores: " << c.scores;
  }
}

TEST_F(EndToEnd, UnreadableScoresPathStopsTheRun) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {path("missing.txt"), missingFileError("open", path("missing.txt"))},
      {dir_, folderAsInputError(dir_)},
      {path("missing/scores.txt"), missingFolderError("open", path("missing/scores.txt"))},
  };
  for (const auto& [scores, error] : cases) {
    placeOldOutputs();
    const RunResult run = runTool({scores, report_, json_});
    // The path is announced before it is opened, so the first stage line appears even when the
    // path cannot be read.
    EXPECT_EQ(run.out, stage1(scores) + "Errore " + error + "\n") << scores;
    EXPECT_EQ(run.status, 1) << scores;
    EXPECT_EQ(readBytes(report_), kOld) << scores;
    EXPECT_EQ(readBytes(json_), kOld) << scores;
  }
}

#if !defined(_WIN32)
// /dev/stdin names standard input on POSIX systems only.
TEST_F(EndToEnd, ScoresFromStandardInputWorkLikeTheFile) {
  writeBytes(scores_, kScores);
  RunOptions options;
  options.stdinPath = scores_;
  const RunResult run = runTool({"/dev/stdin", report_, json_}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, stage1("/dev/stdin") + stage2(report_) + stage3(json_) + readBack(json_) +
                         "Resulting map: " + kMap + "\n");
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(readBytes(json_), kJson);
}
#endif

// A report that cannot be written stops the run before the JSON file; a
// JSON file that cannot be written ends it after the report.
TEST_F(EndToEnd, AnOutputThatCannotBeWrittenStopsTheRun) {
  struct Case {
    bool report;  // the report path fails, else the JSON path
    std::string path;
    std::string error;
  };
  std::vector<Case> cases;
  for (bool report : {true, false}) {
    const std::string missing = path(report ? "missing/report.txt" : "missing/t.json");
    cases.push_back({report, dir_, folderAsOutputError(dir_)});
    cases.push_back({report, missing, missingFolderError("open", missing)});
#if !defined(_WIN32)
    // /dev/full can be opened but refuses the data, so it reaches the write error, where a missing
    // folder already fails at open.
    cases.push_back({report, "/dev/full", "write /dev/full: No space left on device"});
#endif
  }
  writeBytes(scores_, kScores);
  for (const Case& c : cases) {
    const std::string label = (c.report ? "report " : "JSON ") + c.path;
    // Done again for each case, because a JSON failure leaves a new report behind that the next
    // case must not start from.
    placeOldOutputs();
    const std::string report = c.report ? c.path : report_;
    const std::string json = c.report ? json_ : c.path;
    const RunResult run = runTool({scores_, report, json});
    const std::string announced = c.report ? stage1(scores_) + stage2(report)
                                           : stage1(scores_) + stage2(report) + stage3(json);
    EXPECT_EQ(run.out, announced + "Errore " + c.error + "\n") << label;
    EXPECT_EQ(run.status, 1) << label;
    // A JSON failure does not undo the report, which stays complete. In the report cases report_
    // is not among the arguments, and the run ends before the JSON stage.
    EXPECT_EQ(readBytes(report_), c.report ? kOld : kReport) << label;
    EXPECT_EQ(readBytes(json_), kOld) << label;
  }
}

#if !defined(_WIN32)
// The POSIX locale and /dev/full; Windows has neither.
TEST_F(EndToEnd, ReportDoesNotDependOnTheLocale) {
  if (system("locale -a 2>/dev/null | grep -qi '^it_IT.utf-\\?8$'") != 0)
    GTEST_SKIP() << "locale it_IT.UTF-8 not installed (scripts/install-deps installs it)";
  writeBytes(scores_, kScores);
  RunOptions options;
  // Italian writes decimals with a comma, so a report formatted by the locale would hold 28,33 in
  // place of 28.33. LC_ALL overrides the other locale variables.
  options.env = {"LC_ALL=it_IT.UTF-8", "LANG=it_IT.UTF-8"};
  const RunResult run = runTool({scores_, report_, json_}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), kReport);
}

TEST_F(EndToEnd, FailingStandardOutputIsNeverSuccess) {
  writeBytes(scores_, kScores);
  RunOptions options;
  // The error shows only when text reaches the device, so the tool has to flush its first
  // announcement and check the result before going on. Text left in a buffer would let the run
  // write the report first.
  options.stdoutPath = "/dev/full";
  const RunResult run = runTool({scores_, report_, json_}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Errore write standard output: No space left on device\n");
  // The first announcement already failed: nothing else was done.
  EXPECT_EQ(readBytes(report_), "<missing>");
}
#endif

}  // namespace

namespace {

// Input no one would type on purpose: the run ends cleanly, with the tool's
// own message where the file is rejected.
TEST_F(EndToEnd, HostileInputEndsInAClearOutcome) {
  const std::string digits(100000, '7');
  struct Case {
    std::string label;
    std::string scores;
    std::string error;  // empty: the run succeeds
    std::string map;
  };
  // Rejected digits are quoted whole, even 100,000 of them, and a line of digits alone is a name
  // without scores. Other bytes only separate: ma, NUL, rio gives the name ma, and rio is skipped.
  // The explicit length 12 is needed because a plain literal would end at its first NUL.
  const std::vector<Case> cases = {
      {"a name of 100,000 digits and no score", digits + "\n",
       "Errore Nome o lista esami vuota in <" + digits + "\n>\n", ""},
      {"a score of 100,000 digits", "mario " + digits + "\n",
       "Errore Voto " + digits + " non corretto in <mario " + digits + "\n>\n", ""},
      {"NUL bytes", std::string("ma\0rio\0 30\0\n", 12), "", "map[ma:[30]]"},
      {"invalid UTF-8", "\xff\xfemario \xc3\x28 30\nNiccol\xf2 18\n", "",
       "map[Niccol:[18] mario:[30]]"},
  };
  for (const Case& c : cases) {
    writeBytes(scores_, c.scores);
    placeOldOutputs();
    const RunResult run = runTool({scores_, report_, json_});
    if (c.error.empty()) {
      EXPECT_EQ(run.out, fullRun(c.map)) << c.label;
      EXPECT_EQ(run.status, 0) << c.label;
    } else {
      EXPECT_EQ(run.out, stage1(scores_) + c.error) << c.label;
      EXPECT_EQ(run.status, 1) << c.label;
      EXPECT_EQ(readBytes(report_), kOld) << c.label;
      EXPECT_EQ(readBytes(json_), kOld) << c.label;
    }
  }
}

TEST_F(EndToEnd, AFiftyMegabyteLineIsReadWhole) {
  std::string line = "grande";
  std::string json = "{\"grande\":[";
  std::string map = "map[grande:[";
  // Each turn adds 3 bytes to the 6 of the name, so the loop ends after 16,666,665 scores, at
  // 50,000,001 bytes. That is one more 32 than 18; with 32 counted as 30 the average is just above
  // 24 and prints as 24.00.
  for (int i = 0; line.size() < 50000000; ++i) {
    const std::string score = i % 2 ? "18" : "32";
    line += " " + score;
    json += (i ? "," : "") + score;
    map += (i ? " " : "") + score;
  }
  writeBytes(scores_, line + "\n");
  const RunResult run = runTool({scores_, report_, json_});
  EXPECT_EQ(run.status, 0);
  // EXPECT_EQ would print both texts, tens of megabytes, on a mismatch.
  EXPECT_TRUE(run.out == fullRun(map + "]]")) << "console output of " << run.out.size() << " bytes";
  EXPECT_EQ(readBytes(report_), "Averages:\ngrande              \t24.00\t88.00\n");
  EXPECT_TRUE(readBytes(json_) == json + "]}") << "JSON file differs";
}

TEST_F(EndToEnd, RunningOutOfMemoryIsAnErrorNotACrash) {
  if (underAddressSanitizer())
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit allows";
  if (underEmulator()) GTEST_SKIP() << "the limit would apply to the emulator, not to the tool";
  if (underWine()) GTEST_SKIP() << "wine does not enforce a job's memory limit";
  // A 40 MB line where the tool may use only 48 MB in all.
  std::string line(40000000, ' ');
  // Overwrites five blanks, so the length stays 40,000,000. The line has a name and no score: read
  // whole, it would be rejected for its empty list, so the memory message shows that the run ended
  // before that.
  line.replace(0, 5, "mario");
  line.back() = '\n';
  writeBytes(scores_, line);
  placeOldOutputs();
  RunOptions options;
  options.addressSpace = 48u << 20;
  const RunResult run = runTool({scores_, report_, json_}, options);
  EXPECT_EQ(run.out, stage1(scores_) + "Errore memoria insufficiente\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readBytes(report_), kOld);
  EXPECT_EQ(readBytes(json_), kOld);
}

#if !defined(_WIN32)
// A named pipe (FIFO) in the file system is a POSIX one.
TEST_F(EndToEnd, ScoresFromAPipeWorkLikeTheFile) {
  ASSERT_EQ(::mkfifo(scores_.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until a reader opens it, so the writer has to be another
  // process, started before runTool() waits for the tool.
  const pid_t writer = ::fork();
  // The child leaves through _exit(), so it neither returns into the test runner nor flushes
  // buffers copied from the parent. Its exit closes the pipe, which gives the tool its end of
  // input.
  if (writer == 0) {
    // Write in small pieces, as a slow producer would.
    const int fd = ::open(scores_.c_str(), O_WRONLY);
    // Pieces of 7 bytes cut through names and scores: the first is "Rossi_M" and the second "ario:
    // 2", so the 28 may arrive in two reads.
    for (std::size_t at = 0; at < kScores.size(); at += 7)
      if (::write(fd, kScores.data() + at, std::min<std::size_t>(7, kScores.size() - at)) < 0)
        ::_exit(1);
    ::_exit(0);
  }
  const RunResult run = runTool({scores_, report_, json_});
  ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(run.out, fullRun(kMap));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(readBytes(json_), kJson);
}

#endif

}  // namespace
