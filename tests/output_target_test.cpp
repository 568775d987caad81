// Where an output's bytes go and how the earlier file gives way to them:
// replaced by a temporary carrying its identity, or written in place, and
// what each failure on the way leaves.
#include "faulty_file_system.h"

namespace {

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

}  // namespace
