// Runs the real binary, as root, where an output cannot simply be replaced
// or its temporary named as usual: files mounted over the path or on a
// read-only folder, small disks, file-size limits, append-only folders,
// attributes the user cannot list, a full folder of temporary files, runs
// without /proc and through another mount namespace. Each output is
// written where > would write it, and holds its earlier content or the
// whole new one. Linux only (output_paths.h).
#if defined(__linux__)
#include "output_paths.h"

namespace {

TEST_F(OutputPaths, AFileMountedOverThePathIsWrittenInPlace) {
  SKIP_UNLESS_ROOT();
  writeBytes(report_, kOld);
  writeBytes(path("outside.txt"), kOld);
  if (::mount(path("outside.txt").c_str(), report_.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts not allowed here";
  const RunResult run = runTool({scores_, report_, json_});
  ::umount(report_.c_str());
  EXPECT_EQ(run.out, announcements(report_, json_) + kMap);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(path("outside.txt")), kReport);
  EXPECT_EQ(readBytes(report_), kOld);  // the file under the mount was never the output
  EXPECT_EQ(listing(dir_),
            (std::set<std::string>{"scores.txt", "report.txt", "outside.txt", "scores.json"}));
}

// A file system of `size`, mounted for a test and removed after it.
class SmallDisk {
 public:
  SmallDisk(const std::string& at, const std::string& size) : at_(at) {
    std::filesystem::create_directory(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// `count` students: a report of about 33 bytes each.
std::string manyStudents(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "studente_" + std::to_string(i) + " 28 30 19\n";
  return text;
}

TEST_F(OutputPaths, AFileWrittenInPlaceKeepsItsEarlierContentUntilTheNewOneFits) {
  SKIP_UNLESS_ROOT();
  writeBytes(scores_, manyStudents(20000));  // a report of 680 KB
  const std::string old(600000, 'o');
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(scores_.c_str(), 0644), 0);

  // A folder the user may not write, holding a report the user may write,
  // under a file-size limit: the limit is met before the file is touched.
  std::filesystem::create_directory(path("locked"));
  const std::string locked = path("locked/r.txt");
  writeBytes(locked, old);
  ASSERT_EQ(::chmod(locked.c_str(), 0666), 0);
  RunOptions limited;
  limited.uid = kUser;
  limited.gid = kUser;
  limited.fileSize = 2048;
  if (!copy_) copy_ = std::make_unique<RunnableCopy>();
  limited.binary = copy_->binary();
  RunResult run = runTool({scores_, locked, "/dev/null"}, limited);
  EXPECT_EQ(run.out, "Reading from file " + scores_ + "\nWriting report to file " + locked +
                         "\nErrore write " + locked + ": File too large\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(readBytes(locked) == old) << "the file-size limit";
  EXPECT_EQ(listing(path("locked")), std::set<std::string>{"r.txt"});

  // A file bind-mounted from a disk too small for the new report.
  const SmallDisk small(path("small"), "512k");
  if (!small.mounted()) GTEST_SKIP() << "mounting a tmpfs not allowed here";
  writeBytes(path("small/outside.txt"), std::string(400000, 'o'));
  writeBytes(report_, kOld);
  ASSERT_EQ(::mount(path("small/outside.txt").c_str(), report_.c_str(), nullptr, MS_BIND, nullptr),
            0);
  run = runTool({scores_, report_, json_});
  ::umount(report_.c_str());
  EXPECT_EQ(run.out, "Reading from file " + scores_ + "\nWriting report to file " + report_ +
                         "\nErrore write " + report_ + ": No space left on device\n");
  EXPECT_TRUE(readBytes(path("small/outside.txt")) == std::string(400000, 'o'))
      << "the bind-mounted file";

  // A colleague's file in a sticky folder on a disk with room for the new
  // report but not for a second copy: written in place, as > would.
  const SmallDisk sticky(path("sticky"), "1m");
  ASSERT_TRUE(sticky.mounted());
  ASSERT_EQ(::chmod(path("sticky").c_str(), 01777), 0);
  const std::string theirs = path("sticky/r.txt");
  writeBytes(theirs, old);
  ASSERT_EQ(::chown(theirs.c_str(), kColleague, kGroup), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
  run = runAs(kUser, kUser, {scores_, theirs, "/dev/null"});
  EXPECT_EQ(run.out.find("Errore write"), std::string::npos) << run.out.substr(0, 300);
  const RunResult whole = runTool({scores_, report_, json_});
  EXPECT_EQ(whole.status, 0);
  EXPECT_TRUE(readBytes(theirs) == readBytes(report_)) << "the colleague's file";
  EXPECT_EQ(statusOf(theirs).st_uid, kColleague);
  EXPECT_EQ(listing(path("sticky")), std::set<std::string>{"r.txt"});
}

TEST_F(OutputPaths, AnAppendOnlyFolderGetsNoTemporaryFile) {
  SKIP_UNLESS_ROOT();
  // An ext4 file system in a file: tmpfs has no append-only flag.
  const std::string image = path("ext4.img"), disk = path("disk");
  std::filesystem::create_directory(disk);
  if (std::system(("truncate -s 8M " + image + " && mkfs.ext4 -q " + image + " 2>/dev/null && " +
                   "mount -o loop " + image + " " + disk + " 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "no mkfs.ext4 or loop mounts here";
  const std::string folder = disk + "/kept";
  std::filesystem::create_directory(folder);
  const std::string report = folder + "/r.txt", json = folder + "/j.json";
  writeBytes(report, kOld);
  ASSERT_EQ(std::system(("chattr +a " + folder).c_str()), 0);
  const RunResult run = runTool({scores_, report, json});
  EXPECT_EQ(std::system(("chattr -a " + folder).c_str()), 0);
  const std::set<std::string> left = listing(folder);
  EXPECT_EQ(::umount(disk.c_str()), 0);
  EXPECT_EQ(run.out, announcements(report, json) + kMap);
  EXPECT_EQ(run.status, 0);
  // The existing file written in place, the new one created directly.
  EXPECT_EQ(left, (std::set<std::string>{"r.txt", "j.json"}));
}

TEST_F(OutputPaths, ARunWithoutProcWritesItsFiles) {
  SKIP_UNLESS_ROOT();
  if (!commandExists("unshare")) GTEST_SKIP() << "unshare (util-linux) missing";
  if (underAddressSanitizer()) GTEST_SKIP() << "AddressSanitizer cannot start without /proc";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(scores_.c_str(), 0644), 0);
  if (!copy_) copy_ = std::make_unique<RunnableCopy>();
  const std::string run = " " + copy_->binary() + " scores.txt report.txt scores.json'";
  // With /proc gone, an unnamed temporary may have no way to be named, and
  // what the process may do cannot be read there: a named temporary is
  // used, or the file is written in place.
  struct Case {
    std::string label;
    bool ordinaryUser;  // the report is the user's, else root's
    std::string script;
  };
  const std::vector<Case> cases = {
      {"an ordinary user in a mount namespace of its own", true,
       "unshare -m --propagation private sh -c 'umount -l /proc && exec setpriv --reuid=65534 "
       "--regid=65534 --clear-groups" +
           run},
      // Its capabilities count for nothing outside the namespace.
      {"root of a user namespace of its own", false,
       "unshare -Urm sh -c 'mount -t tmpfs none /proc && exec" + run},
  };
  for (const Case& c : cases) {
    writeBytes(report_, kOld);
    std::filesystem::remove(json_);
    const std::uint32_t owner = c.ordinaryUser ? kUser : 0;
    ASSERT_EQ(::chown(report_.c_str(), owner, owner), 0);
    const RunResult result = runScript(c.script);
    if (result.status != 0 && result.out.empty())
      GTEST_SKIP() << "no such namespace here: " << c.label << ": " << result.err;
    EXPECT_EQ(result.out, kRunInFolder) << c.label;
    EXPECT_EQ(result.status, 0) << c.label;
    EXPECT_EQ(readBytes(report_), kReport) << c.label;
    EXPECT_EQ(readBytes(json_), kJson) << c.label;
    EXPECT_EQ(statusOf(report_).st_uid, owner) << c.label;
    EXPECT_EQ(listing(dir_), (std::set<std::string>{"scores.txt", "report.txt", "scores.json"}))
        << c.label;
  }
}

TEST_F(OutputPaths, ALinkInProcIsFollowedByTheKernelIntoAnotherMountNamespace) {
  SKIP_UNLESS_ROOT();
  if (!commandExists("unshare")) GTEST_SKIP() << "unshare (util-linux) missing";
  // A process whose working folder is a tmpfs mounted over ns/ in a mount
  // namespace of its own: through its cwd and root links the outputs go
  // where > would send them, into that tmpfs, never into the host's ns/.
  std::filesystem::create_directory(path("ns"));
  const RunResult run = runScript(
      "unshare -m --propagation private sh -c 'mount -t tmpfs none ns && cd ns && exec sleep 30' "
      "&\n"
      "pid=$!\n"
      "for i in $(seq 100); do [ \"$(stat -f -c %T /proc/$pid/cwd 2>/dev/null)\" = tmpfs ] && "
      "break; sleep 0.05; done\n"
      "[ \"$(stat -f -c %T /proc/$pid/cwd 2>/dev/null)\" = tmpfs ] || { kill $pid; exit 77; }\n"
      "\"$BIN\" scores.txt /proc/$pid/cwd/r.txt /proc/$pid/root$PWD/ns/j.json; echo \"status $?\"\n"
      "cat /proc/$pid/cwd/r.txt > inside-r.txt; cat /proc/$pid/cwd/j.json > inside-j.json\n"
      "kill $pid");
  if (run.status == 77) GTEST_SKIP() << "no mount namespace here: " << run.err;
  EXPECT_NE(run.out.find(kMap + "status 0\n"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(readBytes(path("inside-r.txt")), kReport);
  EXPECT_EQ(readBytes(path("inside-j.json")), kJson);
  EXPECT_TRUE(listing(path("ns")).empty()) << "the host's folder of the same name";
}

TEST_F(OutputPaths, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  SKIP_UNLESS_ROOT();
  // ro/ a read-only mount, with a writable file bind-mounted on ro/r.txt:
  // > writes it, and so does the tool, in place.
  std::filesystem::create_directory(path("ro"));
  writeBytes(path("ro/r.txt"), kOld);
  writeBytes(path("writable.txt"), kOld);
  if (::mount(path("ro").c_str(), path("ro").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts not allowed here";
  const bool mounted = ::mount(nullptr, path("ro").c_str(), nullptr,
                               MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
                       ::mount(path("writable.txt").c_str(), path("ro/r.txt").c_str(), nullptr,
                               MS_BIND, nullptr) == 0;
  const RunResult run = runTool({scores_, path("ro/r.txt"), json_});
  ::umount(path("ro/r.txt").c_str());
  ::umount(path("ro").c_str());
  ASSERT_TRUE(mounted);
  EXPECT_EQ(run.out, announcements(path("ro/r.txt"), json_) + kMap);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(path("writable.txt")), kReport);
  EXPECT_EQ(readBytes(path("ro/r.txt")), kOld) << "the file under the mounts";
}

TEST_F(OutputPaths, AnAttributeTheUserCannotListIsKept) {
  SKIP_UNLESS_ROOT();
  // Root's trusted.* attribute on an ordinary user's file, in a folder the
  // user may add to: hidden from the user, who could not carry it to a
  // replacement, so the file is written in place, as > would.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(scores_.c_str(), 0644), 0);
  writeBytes(report_, kOld);
  ASSERT_EQ(::chown(report_.c_str(), kUser, kUser), 0);
  const std::string mark = "set by root";
  if (::setxattr(report_.c_str(), "trusted.examscores", mark.data(), mark.size(), 0) != 0)
    GTEST_SKIP() << "no trusted attributes on this file system";
  const RunResult run = runAs(kUser, kUser, {scores_, report_, json_});
  EXPECT_EQ(run.out, announcements(report_, json_) + kMap);
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(attributes(report_)["trusted.examscores"], mark);
  EXPECT_EQ(statusOf(report_).st_uid, kUser);
}

TEST_F(OutputPaths, AFullFolderOfTemporaryFilesLeavesTheContentInMemory) {
  SKIP_UNLESS_ROOT();
  // A report of 13 MB written in place (its folder takes no new file from
  // the user) with $TMPDIR on a 1 MiB tmpfs: kept in memory, and written.
  writeBytes(scores_, manyStudents(400000));
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(scores_.c_str(), 0644), 0);
  const SmallDisk tmp(path("tmp"), "1m");
  if (!tmp.mounted()) GTEST_SKIP() << "mounting a tmpfs not allowed here";
  ASSERT_EQ(::chmod(path("tmp").c_str(), 01777), 0);
  std::filesystem::create_directory(path("locked"));
  const std::string locked = path("locked/r.txt");
  writeBytes(locked, kOld);
  ASSERT_EQ(::chown(locked.c_str(), kUser, kUser), 0);
  RunOptions options;
  options.uid = options.gid = kUser;
  options.env = {"TMPDIR=" + path("tmp")};
  if (!copy_) copy_ = std::make_unique<RunnableCopy>();
  options.binary = copy_->binary();
  std::filesystem::create_directory(path("mine"));
  ASSERT_EQ(::chown(path("mine").c_str(), kUser, kUser), 0);
  const RunResult run = runTool({scores_, locked, path("mine/j.json")}, options);
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 300);
  EXPECT_EQ(runTool({scores_, report_, json_}).status, 0);
  EXPECT_TRUE(readBytes(locked) == readBytes(report_)) << "the report written in place";
  EXPECT_TRUE(listing(path("tmp")).empty());
}

}  // namespace

#endif  // __linux__
