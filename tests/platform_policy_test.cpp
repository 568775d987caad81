// The output policy driven branch by branch through a file system that
// injects faults between it and the real one: each rule and each fallback,
// and what the earlier file and the new one hold afterwards. Needs no
// privilege; scripts/test also runs these tests as an ordinary user, and
// scripts/test-cross windows over the Windows primitives.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_system.h"
#include "output_file.h"
#include "platform.h"
#include "process.h"
#include "test_util.h"

namespace {

// The earlier content is 41 bytes and the new one 12, so an in-place write that did not cut the
// file short would leave 29 old bytes at the end and fail the comparison.
const std::string kOld = "earlier content, longer than the new one\n";
const std::string kNew = "new content\n";

// The name of how a file is opened, as a fault names it: "openAt(kLooking)".
std::string opened(const char* primitive, OpenFor how) {
  static const std::map<OpenFor, const char*> kNames = {
      {OpenFor::kLooking, "kLooking"},
      {OpenFor::kLookingFolder, "kLookingFolder"},
      {OpenFor::kLookingThrough, "kLookingThrough"},
      {OpenFor::kLookingFolderThrough, "kLookingFolderThrough"},
      {OpenFor::kReadingFolder, "kReadingFolder"},
      {OpenFor::kInput, "kInput"},
      {OpenFor::kInputNoWait, "kInputNoWait"},
      {OpenFor::kReadingNoFollowNoWait, "kReadingNoFollowNoWait"},
      {OpenFor::kWritingNoFollowNoWait, "kWritingNoFollowNoWait"},
      {OpenFor::kWritingNoFollow, "kWritingNoFollow"},
      {OpenFor::kWritingThrough, "kWritingThrough"},
      {OpenFor::kCreatingNew, "kCreatingNew"}};
  return std::string(primitive) + "(" + kNames.at(how) + ")";
}

// The process, counting the holds of the stop signals.
class CountingProcess : public Process {
 public:
  int stopsHeld = 0;

  long processId() override { return real_.processId(); }
  std::uint32_t effectiveUser() override { return real_.effectiveUser(); }
  std::uint32_t effectiveGroup() override { return real_.effectiveGroup(); }
  std::uint64_t randomBits() override { return real_.randomBits(); }
  void pause(unsigned) override {}
  void holdStops() override {
    ++stopsHeld;
    real_.holdStops();
  }
  void releaseStops() override {
    --stopsHeld;
    real_.releaseStops();
  }
  void markTemporary(const Handle* folder, const std::string* name) override {
    real_.markTemporary(folder, name);
  }

 private:
  Process& real_ = systemProcess();
};

// The system's file primitives, with faults: a primitive named in `faults`
// (openAt and openPath with how they open, as opened() names them) fails
// with the next error number listed for it (0 lets a call through), and
// every call of those overridden here is logged by that name.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(CountingProcess* process)
      : FileSystemWrapper(systemFileSystem()), process_(process) {}

  std::map<std::string, std::vector<int>> faults;
  std::vector<std::string> calls;
  std::vector<std::string> unheld;  // names changed with the stops not held
  // Whether every folder looks sticky and world-writable, and every link
  // another user's.
  bool sharedFolders = false;
  bool appendOnly = false;
  bool renamesOverOpenFiles = true;  // false: as on Windows
  bool temporaryModeLies = false;    // an unnamed file's mode reads back changed
  bool hiddenAttributes = false;     // some attributes are not listed to the caller
  // Run once, just after the name is opened: another user's move.
  std::pair<std::string, std::function<void()>> afterOpening;
  // Run once, just after the name is looked at by name.
  std::pair<std::string, std::function<void()>> afterLooking;
  // Run once, at the first write into a file written in place.
  std::function<void()> duringCopy;

  bool called(const std::string& op) const {
    return std::find(calls.begin(), calls.end(), op) != calls.end();
  }

  bool replacesOpenFiles() override { return renamesOverOpenFiles && target().replacesOpenFiles(); }
  bool listsEveryAttribute() override { return !hiddenAttributes; }
  int openStart(bool absolute, Handle* out) override {
    if (int error = fault("openStart")) return error;
    return target().openStart(absolute, out);
  }
  int openFolderWithoutLinks(const std::string& path, OpenFor how, Handle* out) override {
    if (int error = fault("openFolderWithoutLinks")) return error;
    const int error = target().openFolderWithoutLinks(path, how, out);
    if (error == 0) afterOpened(std::filesystem::path(path).filename().string());
    return error;
  }
  int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned mode,
             Handle* out) override {
    const std::string op = opened("openAt", how);
    if (how == OpenFor::kCreatingNew) noteHeld(op);
    if (int error = fault(op)) return error;
    const int error = target().openAt(folder, name, how, mode, out);
    if (error == 0) afterOpened(name);
    return error;
  }
  int status(const Handle& h, NodeInfo* info) override {
    const int error = target().status(h, info);
    if (error == 0) pretend(info);
    return error;
  }
  int statusAt(const Handle& folder, const std::string& name, NodeInfo* info) override {
    if (int error = fault("statusAt")) return error;
    const int error = target().statusAt(folder, name, info);
    if (error == 0) pretend(info);
    if (name == afterLooking.first && afterLooking.second)
      std::exchange(afterLooking.second, nullptr)();
    return error;
  }
  int appendOnlyFolder(const Handle& folder, bool* result) override {
    const int error = target().appendOnlyFolder(folder, result);
    if (appendOnly) *result = true;
    return appendOnly ? 0 : error;
  }
  int createUnnamed(const Handle& folder, unsigned mode, Handle* out) override {
    if (int error = fault("createUnnamed")) return error;
    return target().createUnnamed(folder, mode, out);
  }
  int checkNameable(const Handle& file) override {
    if (int error = fault("checkNameable")) return error;
    return target().checkNameable(file);
  }
  int linkInto(const Handle& file, const Handle& folder, const std::string& name) override {
    noteHeld("linkInto");
    if (int error = fault("linkInto")) return error;
    return target().linkInto(file, folder, name);
  }
  int createScratch(Handle* out) override {
    noteHeld("createScratch");
    if (int error = fault("createScratch")) return error;
    return target().createScratch(out);
  }
  int rename(const Handle& folder, const std::string& from, const std::string& to) override {
    noteHeld("rename");
    if (int error = fault("rename")) return error;
    return target().rename(folder, from, to);
  }
  int remove(const Handle& folder, const std::string& name) override {
    noteHeld("remove");
    return target().remove(folder, name);
  }
  int syncFolder(const Handle& folder) override {
    if (int error = fault("syncFolder")) return error;
    return target().syncFolder(folder);
  }
  int write(const Handle& file, const char* data, std::size_t size) override {
    if (int error = fault("write")) return error;
    return target().write(file, data, size);
  }
  int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
             std::size_t* got) override {
    calls.push_back("readAt");
    return target().readAt(file, buffer, capacity, offset, got);
  }
  int position(const Handle& file, std::uint64_t* offset) override {
    if (int error = fault("position")) return error;
    return target().position(file, offset);
  }
  int writeAt(const Handle& file, const char* data, std::size_t size,
              std::uint64_t offset) override {
    noteHeld("writeAt");
    if (duringCopy) std::exchange(duringCopy, nullptr)();
    return target().writeAt(file, data, size, offset);
  }
  int truncate(const Handle& file, std::uint64_t size) override {
    noteHeld("truncate");
    return target().truncate(file, size);
  }
  int extend(const Handle& file, std::uint64_t size) override {
    noteHeld("extend");
    if (int error = fault("extend")) return error;
    return target().extend(file, size);
  }
  int sync(const Handle& file) override {
    if (int error = fault("sync")) return error;
    return target().sync(file);
  }
  int close(Handle* file) override {
    if (int error = fault("close")) {
      file->reset();
      return error;
    }
    return target().close(file);
  }
  int setMode(const Handle& file, std::uint32_t mode) override {
    if (int error = fault("setMode")) return error;
    return target().setMode(file, mode);
  }
  int attributes(const Handle& file, Attributes* out) override {
    if (int error = fault("attributes")) return error;
    return target().attributes(file, out);
  }

 private:
  int fault(const std::string& op) {
    calls.push_back(op);
    auto it = faults.find(op);
    if (it == faults.end() || it->second.empty()) return 0;
    const int error = it->second.front();
    it->second.erase(it->second.begin());
    return error;
  }
  // What the status of a file says, as this file system shows it.
  void pretend(NodeInfo* info) {
    if (sharedFolders) {
      if (info->kind == NodeInfo::Kind::kFolder) info->mode |= 01777;
      if (info->kind == NodeInfo::Kind::kLink) info->owner = process_->effectiveUser() + 4242;
    }
    // An unnamed temporary has no link.
    if (temporaryModeLies && info->kind == NodeInfo::Kind::kRegular && info->links == 0)
      info->mode ^= 0001;
  }
  void afterOpened(const std::string& name) {
    if (name == afterOpening.first && afterOpening.second) {
      auto then = std::move(afterOpening.second);
      afterOpening.second = nullptr;
      then();
    }
  }
  void noteHeld(const std::string& op) {
    if (process_->stopsHeld == 0) unheld.push_back(op);
  }

  CountingProcess* process_;
};

class PlatformPolicy : public ScratchTest {
 protected:
  void SetUp() override {
    // The base is set up first, so that path() is asked for only once the scratch folder is in
    // place.
    ScratchTest::SetUp();
    target_ = path("out.txt");
  }

  // Writes `content` to `path` through the policy over `fs_`; the first
  // failure's message, or "" for success.
  std::string writeThrough(const std::string& path, const std::string& content) {
    OutputTarget out(&fs_, &process_);
    Status status = out.open(path, 0644);
    if (!status.ok()) return status.message();
    status = out.write(content.data(), content.size());
    if (!status.ok()) return status.message();
    status = out.commit();
    return status.message();
  }

  // The identity of the file at `p`, as the system tells files apart.
  std::uint64_t inode(const std::string& p) const {
    Handle h;
    NodeInfo info;
    // Goes to the real system directly, so it uses up no fault and adds nothing to the log. 0
    // stands for a file that could not be opened or looked at, which is why the tests compare the
    // content as well.
    if (systemFileSystem().openPath(p, OpenFor::kLookingThrough, 0, &h) != 0 ||
        systemFileSystem().status(h, &info) != 0)
      return 0;
    return info.inode;
  }

  CountingProcess process_;
  FaultyFileSystem fs_{&process_};
  std::string target_;
};

struct Fault {
  std::string op;
  int error;
};

std::string label(const Fault& f) { return f.op + " " + std::strerror(f.error); }

// The message of a failure, as the system words it.
std::string failure(const std::string& operation, const std::string& path, int error) {
  // The expected text comes from the same function that words system errors, so the tests fix the
  // operation, the path and the error number, and not the system's phrase for it.
  return systemError(operation, path, error).message();
}

#if defined(EDQUOT)
constexpr int kQuota = EDQUOT;
#else
constexpr int kQuota = EFBIG;  // a system with no disk quotas
#endif

TEST_F(PlatformPolicy, ARenameRefusedForAReasonInPlaceAvoidsWritesTheExistingFileInPlace) {
  for (int error : {EPERM, EBUSY, EXDEV, EACCES}) {
    writeBytes(target_, kOld);
    const std::uint64_t before = inode(target_);
    fs_.faults = {{"rename", std::vector<int>(200, error)}};  // as long as it is tried
    EXPECT_EQ(writeThrough(target_, kNew), "") << std::strerror(error);
    EXPECT_EQ(readBytes(target_), kNew) << std::strerror(error);
    EXPECT_EQ(inode(target_), before) << std::strerror(error);
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << std::strerror(error);
  }
}

TEST_F(PlatformPolicy, ASystemThatRenamesOverNoOpenFileHasTheFileLetGoFirst) {
  fs_.renamesOverOpenFiles = false;
  const std::vector<int> held(200, EBUSY);  // another program holds it for two seconds
  // Replaced, the rename tried again while the file is held a moment.
  for (const std::vector<int>& refusals : {std::vector<int>{}, std::vector<int>{EBUSY, EACCES}}) {
    writeBytes(target_, kOld);
    const std::uint64_t before = inode(target_);
    fs_.faults = {{"rename", refusals}};
    EXPECT_EQ(writeThrough(target_, kNew), "") << refusals.size();
    EXPECT_EQ(readBytes(target_), kNew) << refusals.size();
    EXPECT_NE(inode(target_), before) << refusals.size();
  }
  // Held all that time: opened again by its name and written in place.
  writeBytes(target_, kOld);
  const std::uint64_t before = inode(target_);
  fs_.faults = {{"rename", held}};
  EXPECT_EQ(writeThrough(target_, kNew), "");
  EXPECT_EQ(readBytes(target_), kNew);
  EXPECT_EQ(inode(target_), before);
  EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"});
  // Nor can it be opened again: the rename's reason, and the earlier file.
  writeBytes(target_, kOld);
  fs_.faults = {{"rename", held}, {"openAt(kWritingNoFollow)", {EACCES}}};
  EXPECT_EQ(writeThrough(target_, kNew), failure("write", target_, EBUSY));
  EXPECT_EQ(readBytes(target_), kOld);
  EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"});
  fs_.renamesOverOpenFiles = true;
}

TEST_F(PlatformPolicy, ARenameRefusedOnANewNameOrForWantOfSpaceFailsAndKeepsTheEarlierFile) {
  // The flag says whether the target exists beforehand. EPERM and EXDEV lead to an in-place write
  // for an existing file, but a new name has no file to write into, so they are failures there.
  // ENOSPC and EIO fail even with a file present.
  std::vector<std::pair<bool, int>> cases = {
      {true, ENOSPC}, {true, EIO}, {false, EPERM}, {false, EXDEV}};
#if defined(EDQUOT)
  cases.push_back({true, EDQUOT});
#endif
  for (const auto& [existing, error] : cases) {
    const std::string what = std::string(existing ? "existing, " : "new, ") + std::strerror(error);
    std::filesystem::remove(target_);
    if (existing) writeBytes(target_, kOld);
    fs_.faults = {{"rename", {error}}};
    EXPECT_EQ(writeThrough(target_, kNew), failure("write", target_, error)) << what;
    EXPECT_EQ(readBytes(target_), existing ? kOld : "<missing>") << what;
    // A failed run leaves the folder as it was: the earlier file alone, or nothing at all for a
    // new name.
    EXPECT_EQ(listing(dir_), existing ? std::set<std::string>{"out.txt"} : std::set<std::string>{})
        << what;
  }
}

TEST_F(PlatformPolicy, AFailureBeforeTheCommitEndsLeaveTheEarlierFileWhole) {
  // Replaced whole: a write, the content's sync, the naming or the close.
  std::vector<Fault> replaced = {{"write", ENOSPC}, {"write", kQuota}, {"write", EFBIG},
                                 {"write", EIO},    {"sync", EIO},     {"sync", ENOSPC}};
#if !defined(_WIN32)
  replaced.push_back({"linkInto", ENOSPC});  // Windows has no unnamed file to name
#endif
  for (const Fault& f : replaced) {
    writeBytes(target_, kOld);
    fs_.faults = {{f.op, {f.error}}};
    EXPECT_EQ(writeThrough(target_, kNew), failure("write", target_, f.error)) << label(f);
    EXPECT_EQ(readBytes(target_), kOld) << label(f);
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << label(f);
  }
}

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

TEST_F(PlatformPolicy, AnIdentityThatCannotBeCarriedOrDoesNotReadBackMeansInPlace) {
  struct Case {
    std::string label;
    std::map<std::string, std::vector<int>> faults;
    bool lies;
  };
  std::vector<Case> cases = {
      {"owner refused", {{"setMode", {EPERM}}}, false},
      {"attributes unreadable", {{"attributes", {EIO}}}, false},
  };
#if !defined(_WIN32)
  // Only an unnamed temporary is told apart to lie about.
  cases.push_back({"mode reads back changed", {}, true});
#endif
  for (const Case& c : cases) {
    writeBytes(target_, kOld);
#if !defined(_WIN32)
    ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
#endif
    const std::uint64_t before = inode(target_);
    fs_.faults = c.faults;
    fs_.temporaryModeLies = c.lies;
    fs_.calls.clear();
    EXPECT_EQ(writeThrough(target_, kNew), "") << c.label;
    EXPECT_EQ(readBytes(target_), kNew) << c.label;
    EXPECT_EQ(inode(target_), before) << c.label;
#if !defined(_WIN32)
    EXPECT_EQ(permissionBits(target_), 0640u) << c.label;
#endif
    EXPECT_FALSE(fs_.called("rename")) << c.label;
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << c.label;
  }
  fs_.temporaryModeLies = false;
}

TEST_F(PlatformPolicy, AnUnnamedTemporaryThatCannotBeMadeOrNamedGivesWayToANamedOne) {
  for (const Fault& f : std::vector<Fault>{{"createUnnamed", EOPNOTSUPP},
                                           {"createUnnamed", EISDIR},
                                           {"createUnnamed", EINVAL},
                                           {"checkNameable", ENOENT}}) {
    for (bool existing : {false, true}) {
      std::filesystem::remove(target_);
      if (existing) writeBytes(target_, kOld);
      fs_.faults = {{f.op, {f.error}}};
      fs_.calls.clear();
      EXPECT_EQ(writeThrough(target_, kNew), "") << label(f);
      EXPECT_EQ(readBytes(target_), kNew) << label(f);
      EXPECT_TRUE(fs_.called("openAt(kCreatingNew)")) << label(f);
      EXPECT_FALSE(fs_.called("linkInto")) << label(f);
      EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << label(f);
    }
  }
}

TEST_F(PlatformPolicy, ATemporaryNameAlreadyTakenIsTriedAgainWithAnother) {
  // Named ones, and the name given to an unnamed one at commit.
  for (const std::string op : {"openAt(kCreatingNew)", "linkInto"}) {
    writeBytes(target_, kOld);
    fs_.faults = {{op, {EEXIST, EEXIST, EEXIST}}};
    if (op == "openAt(kCreatingNew)") fs_.faults["createUnnamed"] = {EOPNOTSUPP};
    EXPECT_EQ(writeThrough(target_, kNew), "") << op;
    EXPECT_EQ(readBytes(target_), kNew) << op;
    EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << op;
  }
  // Every name taken: the open fails and nothing is touched.
  writeBytes(target_, kOld);
  fs_.faults = {{"createUnnamed", {EOPNOTSUPP}},
                {"openAt(kCreatingNew)", std::vector<int>(100, EEXIST)}};
  EXPECT_EQ(writeThrough(target_, kNew), failure("open", target_, EEXIST));
  EXPECT_EQ(readBytes(target_), kOld);
}

TEST_F(PlatformPolicy, TemporaryNamesCannotBeGuessed) {
  // Two runs' names differ in twelve random letters after the final name.
  std::set<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    fs_.faults = {{"createUnnamed", {EOPNOTSUPP}}};
    OutputTarget out(&fs_, &process_);
    ASSERT_TRUE(out.open(target_, 0644).ok());
    for (const std::string& name : listing(dir_)) {
      EXPECT_EQ(name.rfind(".out.txt.", 0), 0u) << name;
      EXPECT_EQ(name.size(), std::string(".out.txt.").size() + 12) << name;
      seen.insert(name);
    }
  }
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(listing(dir_).empty());  // removed when the output goes without a commit
}

TEST_F(PlatformPolicy, AFolderThatTakesNoNewFileOrKeepsEveryNameHasNoTemporary) {
  struct Case {
    std::string label;
    bool appendOnly;
    int refusal;
  };
  for (const Case& c : std::vector<Case>{{"no new file (EACCES)", false, EACCES},
                                         {"no new file (EPERM)", false, EPERM},
                                         {"a read-only folder (EROFS)", false, EROFS},
                                         {"append-only", true, 0}}) {
    for (bool existing : {true, false}) {
      const std::string what = c.label + (existing ? ", existing" : ", new");
      std::filesystem::remove(target_);
      if (existing) writeBytes(target_, kOld);
      const std::uint64_t before = existing ? inode(target_) : 0;
      fs_.appendOnly = c.appendOnly;
      fs_.faults.clear();
      if (c.refusal != 0) fs_.faults = {{"createUnnamed", {c.refusal}}};
      fs_.calls.clear();
      EXPECT_EQ(writeThrough(target_, kNew), "") << what;
      EXPECT_EQ(readBytes(target_), kNew) << what;
      if (existing) {
        EXPECT_EQ(inode(target_), before) << what;
      } else {
        EXPECT_TRUE(fs_.called("openAt(kCreatingNew)")) << what;
      }
      if (c.appendOnly) {
        EXPECT_FALSE(fs_.called("createUnnamed")) << what;
      }
      EXPECT_FALSE(fs_.called("rename")) << what;
      EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"}) << what;
    }
  }
  // A name created directly is on disk once its folder is: a folder that
  // cannot be synced fails the write.
  std::filesystem::remove(target_);
  fs_.faults = {{"syncFolder", {EIO}}};
  EXPECT_EQ(writeThrough(target_, kNew), failure("write", target_, EIO));
  fs_.appendOnly = false;
}

TEST_F(PlatformPolicy, AFileWithAttributesTheCallerCannotListIsWrittenInPlace) {
  // Replaced, it would lose them; with another name, that name keeps the
  // earlier file whole, attributes and all, and the name is replaced.
  fs_.hiddenAttributes = true;
  for (bool otherName : {false, true}) {
    std::filesystem::remove(path("snapshot"));
    writeBytes(target_, kOld);
    if (otherName) std::filesystem::create_hard_link(target_, path("snapshot"));
    const std::uint64_t before = inode(target_);
    EXPECT_EQ(writeThrough(target_, kNew), "") << otherName;
    EXPECT_EQ(readBytes(target_), kNew) << otherName;
    EXPECT_EQ(inode(target_) == before, !otherName) << otherName;
    if (otherName) {
      EXPECT_EQ(readBytes(path("snapshot")), kOld);
    }
  }
  fs_.hiddenAttributes = false;
}

TEST_F(PlatformPolicy, AFileUnderALeaseIsOpenedAgainWaiting) {
  writeBytes(target_, kOld);
  fs_.faults = {{"openAt(kWritingNoFollowNoWait)", {EAGAIN}}};
  EXPECT_EQ(writeThrough(target_, kNew), "");
  EXPECT_TRUE(fs_.called("openAt(kWritingNoFollow)"));
  EXPECT_EQ(readBytes(target_), kNew);
  // Any other refusal is the open's failure.
  writeBytes(target_, kOld);
  fs_.faults = {{"openAt(kWritingNoFollowNoWait)", {EACCES}}};
  EXPECT_EQ(writeThrough(target_, kNew), failure("open", target_, EACCES));
  EXPECT_EQ(readBytes(target_), kOld);
}

TEST_F(PlatformPolicy, AFolderSyncIsSkippedOnlyWhereTheFolderCannotBeSynced) {
  for (const Fault& f :
       std::vector<Fault>{{"syncFolder", EACCES}, {"syncFolder", EINVAL}, {"syncFolder", EIO}}) {
    writeBytes(target_, kOld);
    fs_.faults = {{f.op, {f.error}}};
    // EACCES and EINVAL mean that this folder cannot be synced, and the output still counts as
    // written. EIO is a real failure of the disk, so it is reported even though the new content is
    // already under its name.
    const std::string expected = f.error == EIO ? failure("write", target_, EIO) : "";
    EXPECT_EQ(writeThrough(target_, kNew), expected) << label(f);
    EXPECT_EQ(readBytes(target_), kNew) << label(f);  // renamed before the folder's sync
  }
}

TEST_F(PlatformPolicy, ACloseThatFailsIsReported) {
  writeBytes(target_, kOld);
  fs_.faults = {{"close", {EIO}}};
  EXPECT_EQ(writeThrough(target_, kNew), failure("write", target_, EIO));
}

#if !defined(_WIN32)
// Links, sticky folders and descriptor paths, which Windows does not have.
TEST_F(PlatformPolicy, ALinkInASharedFolderIsRefusedAtEveryStepOfThePath) {
  std::filesystem::create_directories(path("real/sub"));
  std::filesystem::create_directory_symlink("real", path("dirlink"));
  std::filesystem::create_symlink("real/file.txt", path("filelink"));
  writeBytes(path("real/file.txt"), kOld);
  const std::vector<std::string> throughLinks = {path("dirlink/new.txt"),
                                                 path("dirlink/sub/new.txt"), path("filelink"),
                                                 path("real/../dirlink/new.txt")};
  for (bool shared : {false, true}) {
    fs_.sharedFolders = shared;
    for (const std::string& p : throughLinks) {
      const std::string what = p + (shared ? " in a shared folder" : " in the caller's folder");
      std::filesystem::remove(path("real/new.txt"));
      std::filesystem::remove(path("real/sub/new.txt"));
      writeBytes(path("real/file.txt"), kOld);
      const std::string message = writeThrough(p, kNew);
      if (shared) {
        EXPECT_EQ(message, "open " + p + ": Permission denied") << what;
        EXPECT_EQ(readBytes(path("real/file.txt")), kOld) << what;
        EXPECT_EQ(listing(path("real")), (std::set<std::string>{"file.txt", "sub"})) << what;
        // Refused the same way when read back.
        InputFile in(&fs_, &process_);
        EXPECT_EQ(in.openToReadBack(p).message(), "open " + p + ": Permission denied") << what;
      } else {
        EXPECT_EQ(message, "") << what;
      }
    }
    // A path with no link in it is the same in either folder.
    EXPECT_EQ(writeThrough(path("real/sub/plain.txt"), kNew), "");
    EXPECT_EQ(readBytes(path("real/sub/plain.txt")), kNew);
  }
  fs_.sharedFolders = false;
}

TEST_F(PlatformPolicy, AFolderSwappedForALinkOnceWalkedChangesNothing) {
  // Opened in one call, or a name at a time where the system cannot.
  for (bool oneCall : {true, false}) {
    std::filesystem::remove_all(path("sub.old"));
    std::filesystem::remove(path("sub"));
    std::filesystem::create_directory(path("sub"));
    std::filesystem::create_directory(path("victim"));
    fs_.faults.clear();
    if (!oneCall) fs_.faults = {{"openFolderWithoutLinks", {ENOSYS}}};
    fs_.afterOpening = {"sub", [&] {
                          std::filesystem::rename(path("sub"), path("sub.old"));
                          std::filesystem::create_directory_symlink("victim", path("sub"));
                        }};
    EXPECT_EQ(writeThrough(path("sub/r.txt"), kNew), "") << oneCall;
    EXPECT_EQ(readBytes(path("sub.old/r.txt")), kNew) << oneCall;
    EXPECT_TRUE(listing(path("victim")).empty()) << oneCall;
  }
}

TEST_F(PlatformPolicy, AFolderIsOpenedInOneCallOnlyWithNoLinkOnTheWay) {
  std::filesystem::create_directories(path("real/sub"));
  std::filesystem::create_directory_symlink("real", path("dirlink"));
  // Where the one call fails (no such call, a link met, a refusal of its
  // own), the path is walked a name at a time and every rule applies.
  for (int error : {ENOSYS, ELOOP, EPERM, EACCES}) {
    for (bool shared : {false, true}) {
      const std::string what = std::string(std::strerror(error)) + (shared ? ", shared" : "");
      std::filesystem::remove(path("real/sub/new.txt"));
      fs_.sharedFolders = shared;
      fs_.faults = {{"openFolderWithoutLinks", {error}}};
      fs_.calls.clear();
      const std::string through = path("dirlink/sub/new.txt");
      EXPECT_EQ(writeThrough(through, kNew),
                shared ? "open " + through + ": Permission denied" : "")
          << what;
      EXPECT_EQ(readBytes(path("real/sub/new.txt")), shared ? "<missing>" : kNew) << what;
      EXPECT_TRUE(fs_.called("openAt(kLooking)")) << what;  // the link, looked at by name
    }
  }
  fs_.sharedFolders = false;
  // With no link on the way, where the system has the call, the folders
  // are not opened one by one.
  Handle probe;
  if (systemFileSystem().openFolderWithoutLinks(dir_, OpenFor::kLookingFolder, &probe) != 0) return;
  fs_.faults.clear();
  fs_.calls.clear();
  EXPECT_EQ(writeThrough(path("real/sub/plain.txt"), kNew), "");
  EXPECT_EQ(readBytes(path("real/sub/plain.txt")), kNew);
  EXPECT_FALSE(fs_.called("openAt(kLookingFolder)"));
  EXPECT_FALSE(fs_.called("openStart"));
  // A link met on the way is refused by the call itself.
  EXPECT_EQ(systemFileSystem().openFolderWithoutLinks(path("dirlink/sub"), OpenFor::kLookingFolder,
                                                      &probe),
            ELOOP);
}

TEST_F(PlatformPolicy, TheLastNameIsOpenedToBeLookedAtOnlyWhereItIsALink) {
  writeBytes(target_, kOld);
  fs_.calls.clear();
  EXPECT_EQ(writeThrough(target_, kNew), "");
  EXPECT_FALSE(fs_.called("openAt(kLooking)")) << "a regular file";
  // A link is opened, and followed from what that says.
  std::filesystem::create_symlink("out.txt", path("alias"));
  fs_.calls.clear();
  EXPECT_EQ(writeThrough(path("alias"), kOld), "");
  EXPECT_TRUE(fs_.called("openAt(kLooking)")) << "a link";
  EXPECT_EQ(readBytes(target_), kOld);
  // A failure to look at it is the open's, and touches nothing.
  fs_.faults = {{"statusAt", {EACCES}}};
  EXPECT_EQ(writeThrough(target_, kNew), "open " + target_ + ": Permission denied");
  EXPECT_EQ(readBytes(target_), kOld);
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"alias", "out.txt"}));
}

TEST_F(PlatformPolicy, ALoopOfLinksFailsAsTheSystemWould) {
  std::filesystem::create_symlink("b", path("a"));
  std::filesystem::create_symlink("a", path("b"));
  // "a" points to "b" and "b" back to "a", so following them has to stop with the system's own
  // error rather than run on.
  EXPECT_EQ(writeThrough(path("a"), kNew), "open " + path("a") + ": " + std::strerror(ELOOP));
  writeBytes(path("file"), kOld);
  EXPECT_EQ(writeThrough(path("file/x"), kNew),
            "open " + path("file/x") + ": " + std::strerror(ENOTDIR));
  // A trailing slash leaves no last name to create, so the path means the folder itself and gives
  // EISDIR.
  EXPECT_EQ(writeThrough(dir_ + "/", kNew), "open " + dir_ + "/: " + std::strerror(EISDIR));
}

#endif  // !_WIN32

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

TEST_F(PlatformPolicy, AFifoSwappedForALinkOnceLookedAtIsNotFollowed) {
  // Another user's FIFO in a shared folder, replaced by their link to a
  // victim's file between the look and the open: the link is judged, and
  // refused, as if it had been there all along.
  writeBytes(path("victim"), kOld);
  ASSERT_EQ(::mkfifo(target_.c_str(), 0666), 0);
  fs_.sharedFolders = true;
  fs_.afterLooking = {"out.txt", [&] {
                        std::filesystem::remove(target_);
                        std::filesystem::create_symlink(path("victim"), target_);
                      }};
  EXPECT_EQ(writeThrough(target_, kNew), failure("open", target_, EACCES));
  EXPECT_EQ(readBytes(path("victim")), kOld);
  fs_.sharedFolders = false;
  // Swapped for a regular file: looked at again, and replaced as one.
  std::filesystem::remove(target_);
  ASSERT_EQ(::mkfifo(target_.c_str(), 0666), 0);
  fs_.afterLooking = {"out.txt", [&] {
                        std::filesystem::remove(target_);
                        writeBytes(target_, kOld);
                      }};
  EXPECT_EQ(writeThrough(target_, kNew), "");
  EXPECT_EQ(readBytes(target_), kNew);
  // Read back, a file swapped after its look is looked at again too.
  fs_.afterLooking = {"out.txt", [&] {
                        std::filesystem::remove(target_);
                        writeBytes(target_, kOld);
                      }};
  InputFile in(&fs_, &process_);
  ASSERT_TRUE(in.openToReadBack(target_).ok());
  std::string back(100, '\0');
  std::size_t got = 0;
  ASSERT_TRUE(in.read(&back[0], back.size(), &got).ok());
  EXPECT_EQ(back.substr(0, got), kOld);
}

TEST_F(PlatformPolicy, AFolderLinkInProcIsFollowedByTheKernelNotByItsText) {
  // A descriptor on a folder since removed, and a folder named as its
  // link's text now reads: "> /proc/self/fd/N/r.txt" fails, and so does
  // the tool, writing nothing into the look-alike.
  std::filesystem::create_directory(path("a"));
  const int fd = ::open(path("a").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::filesystem::remove(path("a"));
  std::filesystem::create_directory(path("a (deleted)"));
  const std::string through = "/proc/self/fd/" + std::to_string(fd) + "/r.txt";
  EXPECT_EQ(writeThrough(through, kNew), failure("open", through, ENOENT));
  EXPECT_TRUE(listing(path("a (deleted)")).empty());
  ::close(fd);
  // A live one is the folder itself.
  std::filesystem::create_directory(path("b"));
  const int live = ::open(path("b").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(live, 0);
  EXPECT_EQ(writeThrough("/proc/self/fd/" + std::to_string(live) + "/r.txt", kNew), "");
  EXPECT_EQ(readBytes(path("b/r.txt")), kNew);
  ::close(live);
}
#endif  // !_WIN32

#if defined(_WIN32)
TEST_F(PlatformPolicy, TheSamePlaceIsOneKeyAsTheSystemOpensTheName) {
  std::filesystem::create_directory(path("d"));
  const std::string key = fileKey(&fs_, &process_, path("d/x.txt"), true);
  EXPECT_NE(key, "");
  for (const std::string& p : {path("d\\x.txt"), path("D/X.TXT"), path("d/x.txt."),
                               path("d/x.txt "), path("d/./x.txt"), path("d/../d/x.txt")})
    EXPECT_EQ(fileKey(&fs_, &process_, p, true), key) << p;
  EXPECT_NE(fileKey(&fs_, &process_, path("d/y.txt"), true), key);
  EXPECT_EQ(fileKey(&fs_, &process_, path("d/x.txt"), false), "");  // an input must exist
  writeBytes(path("d/x.txt"), kOld);
  EXPECT_EQ(fileKey(&fs_, &process_, path("D/X.TXT"), false),
            fileKey(&fs_, &process_, path("d/x.txt "), true));
  EXPECT_EQ(fileKey(&fs_, &process_, "NUL", true), "");  // a device is no file
}
#else
TEST_F(PlatformPolicy, BytesWrittenThroughASharedDescriptorAreReadBackExactly) {
  writeBytes(target_, kOld);
  for (bool positionKnown : {true, false}) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string through = "/dev/fd/" + std::to_string(fd);
    fs_.faults.clear();
    if (!positionKnown) fs_.faults = {{"position", {ESPIPE}}};
    OutputTarget out(&fs_, &process_);
    ASSERT_TRUE(out.open(through, 0644).ok());
    ASSERT_TRUE(out.write(kNew.data(), kNew.size()).ok());
    ASSERT_TRUE(out.commit().ok());
    ::close(fd);
    const WrittenRange written = out.written();
    EXPECT_TRUE(written.shared);
    InputFile in(&fs_, &process_);
    const Status opened = in.openToReadBack(target_, &written);
    if (!positionKnown) {
      EXPECT_EQ(opened.message(), failure("read", target_, ESPIPE));
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.message();
    std::size_t size = 0;
    EXPECT_TRUE(in.regularFileSize(&size));
    EXPECT_EQ(size, kNew.size());
    for (int pass = 0; pass < 2; ++pass) {  // and again after a rewind
      std::string back(100, '\0');
      std::size_t got = 0, total = 0;
      do {
        ASSERT_TRUE(in.read(&back[total], back.size() - total, &got).ok());
        total += got;
      } while (got > 0);
      EXPECT_EQ(back.substr(0, total), kNew) << "pass " << pass;
      ASSERT_TRUE(in.rewind().ok());
    }
  }
}

TEST_F(PlatformPolicy, TheSamePlaceIsOneKeyWhateverThePathTakes) {
  std::filesystem::create_directory(path("d"));
  std::filesystem::create_directory_symlink("d", path("alias"));
  EXPECT_EQ(fileKey(&fs_, &process_, path("d/x"), true),
            fileKey(&fs_, &process_, path("alias/x"), true));
  EXPECT_EQ(fileKey(&fs_, &process_, path("d/x"), true),
            fileKey(&fs_, &process_, path("d/../d/./x"), true));
  EXPECT_NE(fileKey(&fs_, &process_, path("d/x"), true),
            fileKey(&fs_, &process_, path("d/y"), true));
  EXPECT_EQ(fileKey(&fs_, &process_, path("d/x"), false), "");  // an input must exist
  writeBytes(path("d/x"), kOld);
  EXPECT_EQ(fileKey(&fs_, &process_, path("d/x"), false),
            fileKey(&fs_, &process_, path("alias/x"), true));
  fs_.sharedFolders = true;
  EXPECT_EQ(fileKey(&fs_, &process_, path("alias/x"), true), "");  // refused at its open anyway
  fs_.sharedFolders = false;
}

#endif  // !_WIN32

}  // namespace
