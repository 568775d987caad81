// A file written in place: its earlier content whole until the new one is
// kept elsewhere and has room, every step that changes bytes or names done
// with the stop signals held, and a stop during the copy acted on once the
// file is whole.
#include "faulty_file_system.h"

namespace {

TEST_F(PlatformPolicy, AnInPlaceWriteFailsWhileTheEarlierContentIsWhole) {
  // The identity cannot be carried, so the file is written in place: the
  // room for the new content is set aside before a byte of it is written.
  const std::string longer(3 * kOld.size(), 'x');
  for (const Fault& f : std::vector<Fault>{
           {"extend", ENOSPC}, {"extend", kQuota}, {"extend", EFBIG}, {"createScratch", EACCES}}) {
    writeBytes(target_, kOld);
    fs_.faults = {{"setMode", {EPERM}}, {f.op, {f.error}}};
    const std::string message = writeThrough(target_, longer);
    if (f.op == "createScratch") {
      // No scratch file: the content is kept in memory, and written.
      EXPECT_EQ(message, "") << label(f);
      EXPECT_EQ(readBytes(target_), longer) << label(f);
    } else {
      EXPECT_EQ(message, failure("write", target_, f.error)) << label(f);
      EXPECT_EQ(readBytes(target_), kOld) << label(f);
    }
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << label(f);
  }
}

TEST_F(PlatformPolicy, AFileSystemThatCannotAllocateAheadIsStillWrittenInPlace) {
  for (int error : {EOPNOTSUPP, EINVAL}) {
    writeBytes(target_, kOld);
    fs_.faults = {{"setMode", {EPERM}}, {"extend", {error}}};
    EXPECT_EQ(writeThrough(target_, kNew), "") << std::strerror(error);
    EXPECT_EQ(readBytes(target_), kNew) << std::strerror(error);
  }
}

TEST_F(PlatformPolicy, EveryNameChangeHappensWithTheStopsHeld) {
  // And every step of an in-place copy, and the scratch file's creation.
  const std::string large((std::size_t{9} << 20) + 5, 'y');
  for (const std::string rename : {"", "EXDEV"}) {
    writeBytes(target_, kOld);
    fs_.faults = {{"setMode", {rename.empty() ? EPERM : 0}}};
    if (!rename.empty()) fs_.faults["rename"] = {EXDEV};
    fs_.unheld.clear();
    EXPECT_EQ(writeThrough(target_, large), "") << rename;
    EXPECT_EQ(fs_.unheld, std::vector<std::string>{}) << "in place " << rename;
  }
  for (bool unnamed : {true, false}) {
    writeBytes(target_, kOld);
    fs_.faults.clear();
    if (!unnamed) fs_.faults = {{"createUnnamed", {EOPNOTSUPP}}};
    fs_.unheld.clear();
    EXPECT_EQ(writeThrough(target_, kNew), "");
    // And a temporary discarded after a failure.
    fs_.faults["sync"] = {EIO};
    EXPECT_NE(writeThrough(target_, kNew), "");
    EXPECT_EQ(fs_.unheld, std::vector<std::string>{}) << (unnamed ? "unnamed" : "named");
    EXPECT_EQ(process_.stopsHeld, 0);
  }
}

TEST_F(PlatformPolicy, ContentBeyondTheMemoryKeptForAnInPlaceWriteGoesToAScratchFile) {
  // Else in memory still: where no scratch file can be made, and where the
  // folder of temporary files is full at once or on the way.
  const std::string large((std::size_t{9} << 20) + 5, 'y');
  struct Case {
    std::string label;
    std::map<std::string, std::vector<int>> faults;
  };
  std::vector<Case> cases = {{"a scratch file", {}},
                             {"none made", {{"createScratch", {EACCES}}}},
                             {"full at once", {{"write", {ENOSPC}}}},
                             {"full on the way", {{"write", {0, 0, ENOSPC}}}}};
#if defined(EDQUOT)
  cases.push_back({"over the quota on the way", {{"write", {0, 0, EDQUOT}}}});
#endif
  for (const Case& c : cases) {
    writeBytes(target_, kOld);
    fs_.faults = c.faults;
    fs_.faults["setMode"] = {EPERM};
    OutputTarget out(&fs_, &process_);
    ASSERT_TRUE(out.open(target_, 0644).ok());
    // In pieces, as the buffered writer hands them over.
    for (std::size_t at = 0; at < large.size(); at += OutputFile::kBufferSize)
      ASSERT_TRUE(
          out.write(large.data() + at, std::min(OutputFile::kBufferSize, large.size() - at)).ok())
          << c.label;
    EXPECT_EQ(readBytes(target_), kOld) << c.label;
    EXPECT_TRUE(out.commit().ok()) << c.label;
    EXPECT_EQ(readBytes(target_), large) << c.label;
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << c.label;
  }
}

#if !defined(_WIN32)
TEST_F(PlatformPolicy, AStopDuringAnInPlaceCopyEndsTheRunOnceTheFileIsWhole) {
  // The real signal, in a child: it comes at the first block copied in.
  const std::string large(3 * (std::size_t{1} << 20) + 7, 'z');
  writeBytes(target_, std::string(5 * (std::size_t{1} << 20), 'o'));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setSignalDispositions();
    fs_.faults = {{"setMode", {EPERM}}};
    fs_.duringCopy = [] { ::kill(::getpid(), SIGTERM); };
    OutputTarget out(&fs_, &process_);
    if (!out.open(target_, 0644).ok() || !out.write(large.data(), large.size()).ok()) ::_exit(2);
    (void)out.commit();
    ::_exit(3);  // not reached: the stop ends the run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(readBytes(target_), large);
}
#endif  // !_WIN32

}  // namespace
