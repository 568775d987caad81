// Runs the real binary on output paths that are more than a plain name: open
// descriptors, links in shared folders, other people's files, files with
// access control lists and attributes, the same place named twice, paths at
// the system's length limit. Each output goes where, and with the rights,
// the shell's > would send it, and keeps the identity of the file it
// replaces. Linux only (output_paths.h).
#if defined(__linux__)
#include "output_paths.h"

namespace {

// Each case is a shell script that sets up the descriptors, runs the tool and prints what reached
// the far end. The scratch folder is shared by all cases, so the loop removes what the previous
// script left before running the next.
TEST_F(OutputPaths, APathNamingAnOpenDescriptorIsWrittenThroughIt) {
  struct Case {
    std::string label, script, expected;
  };
  const std::string run = "\"$BIN\" " + scores_ + " ";
  const std::string tail = " " + json_;
  // Expected console text where the report shares a stream with the tool's own lines: the report
  // must fall between its announcement and the JSON one. Lines still buffered when the report is
  // written directly to the descriptor would come out in another order and fail the comparison.
  auto inOrder = [&](const std::string& path) {
    return "Reading from file " + scores_ + "\nWriting report to file " + path + "\n" + kReport +
           "Writing to " + json_ + " in json format\nReading back from " + json_ + "\n" + kMap;
  };
  // Cases expecting kReport alone send the console lines to /dev/null, so what is read back holds
  // the report and nothing else. Where log is deleted, descriptor 4 is opened before the rm, since
  // afterwards no name leads to the file and only that descriptor can still read what was written.
  const std::vector<Case> cases = {
      {"a pipe", run + "/dev/stdout" + tail + " | cat", inOrder("/dev/stdout")},
      {"a file by >", run + "/dev/stdout" + tail + " > log; cat log", inOrder("/dev/stdout")},
      {"a file by >>", "echo first > log; " + run + "/dev/stdout" + tail + " >> log; cat log",
       "first\n" + inOrder("/dev/stdout")},
      {"/dev/fd/1", run + "/dev/fd/1" + tail + " | cat", inOrder("/dev/fd/1")},
      {"/proc/self/fd/1", run + "/proc/self/fd/1" + tail + " > log; cat log",
       inOrder("/proc/self/fd/1")},
      {"standard error", run + "/dev/stderr" + tail + " 2> log >/dev/null; cat log", kReport},
      {"the file behind standard output", run + "log" + tail + " > log; cat log", inOrder("log")},
      {"a deleted file behind standard output",
       "exec 3> log 4< log; rm log; " + run + "/dev/stdout" + tail + " >&3; cat <&4",
       inOrder("/dev/stdout")},
      {"process substitution",
       run + ">(cat > sub.txt)" + tail + " > /dev/null; wait $!; cat sub.txt", kReport},
      // The tool's own pid: exec keeps the shell's.
      {"/proc/PID/fd/1", "bash -c 'exec \"$BIN\" " + scores_ + " /proc/$$/fd/1" + tail + "' | cat",
       inOrder("/proc/PID/fd/1")},
      {"/proc/thread-self/fd/1", run + "/proc/thread-self/fd/1" + tail + " | cat",
       inOrder("/proc/thread-self/fd/1")},
      // Opened anew for writing, as > would: the file behind it replaced.
      {"a descriptor open only for reading",
       "echo earlier > log; " + run + "/dev/fd/5" + tail + " 5< log > /dev/null; cat log", kReport},
      // The link's text ("log (deleted)") is never a name to create.
      {"a deleted file behind descriptor 3",
       "exec 3> log 4< log; rm log; " + run + "/proc/self/fd/3" + tail + " >/dev/null; cat <&4",
       kReport},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path("log"));
    std::filesystem::remove(path("sub.txt"));
    // Removed so that the later comparison with kJson proves this case wrote the file, not an
    // earlier one.
    std::filesystem::remove(json_);
    const RunResult result = runScript(c.script);
    std::string out = result.out;
    // The pid the shell put in the path, as the tool announced it.
    const std::size_t pid = out.find("/proc/");
    // "/proc/" is 6 characters long, so pid + 6 is the first digit, and the replaced length runs
    // up to the next slash: "/proc/4321/fd/1" loses 4 characters and becomes "/proc/PID/fd/1". The
    // label is tested because the /proc/self and /proc/thread-self cases contain "/proc/" too and
    // must stay as they are.
    if (c.label == "/proc/PID/fd/1" && pid != std::string::npos)
      out.replace(pid + 6, out.find('/', pid + 6) - pid - 6, "PID");
    EXPECT_EQ(out, c.expected) << c.label;
    EXPECT_EQ(result.err, "") << c.label;
    EXPECT_EQ(result.status, 0) << c.label;
    EXPECT_EQ(readBytes(json_), kJson) << c.label;
    // log and sub.txt exist in some cases only, so they are taken out before comparing. Any other
    // name fails the test, such as a temporary file left behind or a file created from the text of
    // a descriptor's link.
    std::set<std::string> names = listing(dir_);
    names.erase("log");
    names.erase("sub.txt");
    EXPECT_EQ(names, (std::set<std::string>{"scores.txt", "scores.json"})) << c.label;
  }
}

TEST_F(OutputPaths, AJsonCopyWrittenToAPipeOrFifoIsNotReadBack) {
  // Reading back would wait for JSON that never comes, or take the bytes
  // meant for the reader at the other end: the read-back fails at once and
  // the reader gets every byte.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string label, script, json;
  };
  // timeout ends a read-back that hangs, turning it into a wrong status instead of a stuck test.
  // PIPESTATUS[0] is the tool's status, where $? would be that of cat. In the FIFO case the reader
  // starts first, in the background, because opening a FIFO for writing waits for a reader; wait
  // then lets it finish before copy is shown.
  const std::vector<Case> cases = {
      {"a pipe", "timeout 20 \"$BIN\" scores.txt report.txt /dev/stdout | cat; s=${PIPESTATUS[0]}",
       "/dev/stdout"},
      {"a FIFO",
       "cat fifo > copy & timeout 20 \"$BIN\" scores.txt report.txt fifo; s=$?; wait; cat copy",
       "fifo"},
  };
  for (const Case& c : cases) {
    const RunResult run = runScript(c.script + "; echo \"status $s\"");
    // Through the pipe the JSON appears amid the console lines, at the point where it was written;
    // through the FIFO it appears only when copy is printed at the end. kJson has no newline, so
    // the next text follows it on the same line.
    const std::string shown = c.json == "fifo" ? "" : kJson;
    EXPECT_EQ(run.out,
              "Reading from file scores.txt\nWriting report to file report.txt\n"
              "Writing to " +
                  c.json + " in json format\n" + shown + "Reading back from " + c.json +
                  "\nErrore read " + c.json + ": Illegal seek\n" + (c.json == "fifo" ? kJson : "") +
                  "status 1\n")
        << c.label;
    // The failed read-back comes after the report is finished, so the report must be whole
    // although the status is 1.
    EXPECT_EQ(readBytes(report_), kReport) << c.label;
  }
}

TEST_F(OutputPaths, ALinkPlantedInAStickyFolderIsNotFollowed) {
  SKIP_UNLESS_ROOT();
  const std::string shared = path("shared");
  std::filesystem::create_directory(shared);
  // Mode 01777, as /tmp usually has: anyone may add a link here, which is what makes the owner of
  // a link matter.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  writeBytes(path("precious.conf"), kOld);
  struct Case {
    std::string label, link, target;
    uid_t owner;
    bool followed;
  };
  // The tool runs as root here, so a link owned by uid 0 is the caller's own and one owned by
  // kUser is a stranger's. The targets are relative to shared/, so "../" leads back to the scratch
  // folder.
  const std::vector<Case> cases = {
      {"another user's link to an existing file", "r1.txt", "../precious.conf", kUser, false},
      {"another user's dangling link", "r2.txt", "../created.txt", kUser, false},
      {"the caller's own link", "r3.txt", "../mine.txt", 0, true},
  };
  for (const Case& c : cases) {
    const std::string link = shared + "/" + c.link;
    ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    // lchown changes the link itself. chown would follow it, giving precious.conf to kUser in the
    // first case and failing on the missing target in the second.
    ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
    // Earlier content in the JSON file shows how far a run got: a refused report must end the run
    // before this file is touched.
    writeBytes(json_, kOld);
    const RunResult run = runTool({scores_, link, json_});
    if (c.followed) {
      EXPECT_EQ(run.status, 0) << c.label;
      // substr(3) drops the leading "../", so "../mine.txt" is looked up as mine.txt in the
      // scratch folder.
      EXPECT_EQ(readBytes(path(c.target.substr(3))), kReport) << c.label;
      EXPECT_EQ(readBytes(json_), kJson) << c.label;
      continue;
    }
    EXPECT_EQ(run.out, "Reading from file " + scores_ + "\nWriting report to file " + link +
                           "\nErrore open " + link + ": Permission denied\n")
        << c.label;
    EXPECT_EQ(run.status, 1) << c.label;
    EXPECT_EQ(readBytes(json_), kOld) << c.label;
    // The refused link must also still be a link, not have been replaced by a regular file of the
    // same name.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.label;
  }
  EXPECT_EQ(readBytes(path("precious.conf")), kOld);
  EXPECT_FALSE(std::filesystem::exists(path("created.txt")));
}

TEST_F(OutputPaths, AFileTheCallerMayNotWriteIsRefused) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // Owning the folder, the user could rename a new file over the report whatever the report's own
  // mode. The refusal must therefore come from the 0444 on the file, which is what stops the
  // shell's > as well.
  ASSERT_EQ(::chown(dir_.c_str(), kUser, kUser), 0);
  writeBytes(report_, kOld);
  ASSERT_EQ(::chown(report_.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(report_.c_str(), 0444), 0);
  // Run as kUser because permission bits do not stop root from writing.
  const RunResult run = runAs(kUser, kUser, {scores_, report_, json_});
  EXPECT_EQ(run.out, "Reading from file " + scores_ + "\nWriting report to file " + report_ +
                         "\nErrore open " + report_ + ": Permission denied\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readBytes(report_), kOld);
  EXPECT_EQ(permissionBits(report_), 0444u);
  // No scores.json: the run ended at the report. No temporary file was left in the folder either.
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"scores.txt", "report.txt"}));
}

TEST_F(OutputPaths, AReplacedFileKeepsItsAccessControlListAndAttributes) {
  writeBytes(report_, kOld);
  ASSERT_EQ(::chmod(report_.c_str(), 0640), 0);
  // The conditions run in order and the first failure skips the test. The ACL is set by numeric
  // id, so no account with that id has to exist.
  if (!commandExists("setfacl") ||
      std::system(("setfacl -m u:65533:rw " + report_ + " 2>/dev/null").c_str()) != 0 ||
      ::setxattr(report_.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "setfacl (package acl) or this file system's ACLs and user attributes missing";
  const auto before = attributes(report_);
  // Confirms that the ACL shows up among the listed attributes; otherwise comparing the two maps
  // would say nothing about it.
  ASSERT_EQ(before.count("system.posix_acl_access"), 1u);
  // Taken after setfacl, which changes the mode as well: with an ACL the group bits show its mask,
  // so granting rw to a named user turns 0640 into 0660.
  const struct stat old = statusOf(report_);
  const RunResult run = runTool({scores_, report_, json_});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(attributes(report_), before);
  const struct stat now = statusOf(report_);
  EXPECT_EQ(now.st_mode, old.st_mode);
  EXPECT_EQ(now.st_uid, old.st_uid);
  EXPECT_EQ(now.st_gid, old.st_gid);
}

TEST_F(OutputPaths, ANewFileGetsWhatTheShellWouldGiveIt) {
  // The -d entries are defaults that files created in the folder inherit. Where a folder has them,
  // Linux leaves the umask out of the calculation, so a tool applying the umask by itself would
  // end up with a different mode from the shell's.
  if (!commandExists("setfacl") ||
      std::system(("setfacl -d -m u:65533:rw,g::rwx " + dir_ + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "setfacl (package acl) or this file system's default ACLs missing";
  // The reference files are made in the same folder under the same umask, so the expected rights
  // come from the system itself and need not be worked out here.
  const RunResult shell = runScript("umask 027; : > by-shell.txt; : > by-shell.json");
  ASSERT_EQ(shell.status, 0);
  const RunResult run = runScript("umask 027; \"$BIN\" scores.txt report.txt scores.json");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(attributes(report_), attributes(path("by-shell.txt")));
  EXPECT_EQ(statusOf(report_).st_mode, statusOf(path("by-shell.txt")).st_mode);
  // The JSON file is created with 0644: the shell's file narrowed as chmod would.
  EXPECT_EQ(statusOf(json_).st_mode & 0777, statusOf(path("by-shell.json")).st_mode & 0644);
}

// Only a privileged process can give a file to another user, so a replacement made by kUser would
// belong to kUser. The owner staying kColleague shows that the existing file itself was written.
TEST_F(OutputPaths, AColleaguesFileKeepsItsOwnerInAGroupOrStickyFolder) {
  SKIP_UNLESS_ROOT();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  struct Case {
    std::string label;
    mode_t folderMode;
  };
  // 02775 lets members of kGroup add and replace files; 01777 lets anyone add them but keeps users
  // from renaming over or removing files of others.
  for (const Case& c : std::vector<Case>{{"a group folder", 02775}, {"a sticky folder", 01777}}) {
    const std::string folder = path(c.folderMode == 02775 ? "group" : "sticky");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const std::string report = folder + "/report.txt";
    const std::string json = folder + "/scores.json";
    for (const std::string& p : {report, json}) {
      writeBytes(p, kOld);
      ASSERT_EQ(::chown(p.c_str(), kColleague, kGroup), 0);
      ASSERT_EQ(::chmod(p.c_str(), 0664), 0);
    }
    // The files are 0664 and belong to kColleague, so kUser may write them only through kGroup,
    // which runAs() adds to the groups of the process.
    const RunResult run = runAs(kUser, kUser, {scores_, report, json});
    EXPECT_EQ(run.out, announcements(report, json) + kMap) << c.label;
    EXPECT_EQ(run.status, 0) << c.label;
    for (const std::string& p : {report, json}) {
      const struct stat st = statusOf(p);
      EXPECT_EQ(st.st_uid, kColleague) << c.label << ": " << p;
      EXPECT_EQ(st.st_gid, kGroup) << c.label << ": " << p;
      EXPECT_EQ(st.st_mode & 07777, 0664u) << c.label << ": " << p;
    }
    EXPECT_EQ(readBytes(report), kReport) << c.label;
    EXPECT_EQ(readBytes(json), kJson) << c.label;
    EXPECT_EQ(listing(folder), (std::set<std::string>{"report.txt", "scores.json"})) << c.label;
  }
}

TEST_F(OutputPaths, AJsonCopyWrittenThroughADescriptorIsReadBackExactly) {
  // The file holds the console lines too: only the bytes the JSON copy
  // wrote are read back.
  struct Case {
    std::string label, script, before;
  };
  // The report goes to a file of its own, so the log holds just the console lines and the JSON.
  const std::string run = "\"$BIN\" scores.txt report.txt ";
  const std::vector<Case> cases = {
      {"/dev/stdout to a file by >", run + "/dev/stdout > log", ""},
      {"/dev/stdout to a file by >>", "echo first > log; " + run + "/dev/stdout >> log", "first\n"},
      {"the file behind standard output", run + "log > log", ""},
  };
  for (const Case& c : cases) {
    const std::string json = c.label == "the file behind standard output" ? "log" : "/dev/stdout";
    // The status is echoed to the script's output, not to log, so it comes first in the result and
    // the contents of log follow.
    const RunResult result = runScript(c.script + "; echo \"status $?\"; cat log");
    // In the log the JSON has the announcements before it and the "Reading back" line directly
    // after it. The closing map line comes out right only if the read-back starts and stops at the
    // JSON's own bytes, also when "first" shifts everything along.
    EXPECT_EQ(result.out, "status 0\n" + c.before +
                              "Reading from file scores.txt\nWriting report to file report.txt\n"
                              "Writing to " +
                              json + " in json format\n" + kJson + "Reading back from " + json +
                              "\n" + kMap)
        << c.label;
    EXPECT_EQ(readBytes(report_), kReport) << c.label;
  }
}

TEST_F(OutputPaths, StandardInputOpenForWritingIsAnOrdinaryOutput) {
  // Only the streams that carry the console lines are written through.
  writeBytes(report_, kOld + kOld + kOld);
  // <> opens the report for reading and writing as standard input without truncating it. The old
  // content is 3 times 16 bytes, 48 in all, and the new report is 44, so writing over it without
  // cutting the file would leave 4 old bytes at its end.
  const RunResult run = runScript("\"$BIN\" scores.txt report.txt scores.json <>report.txt");
  EXPECT_EQ(run.out, kRunInFolder);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), kReport);
}

// Here the planted link is a folder in the middle of the path, not its last name, so checking the
// final component alone would let the output through into victim/.
TEST_F(OutputPaths, ALinkPlantedInAStickyFolderIsRefusedAtEveryStepOfThePath) {
  SKIP_UNLESS_ROOT();
  const std::string shared = path("shared");
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_directory(path("victim"));
  writeBytes(path("victim/kept.txt"), kOld);
  ASSERT_EQ(::symlink("../victim", (shared + "/dirlink").c_str()), 0);
  ASSERT_EQ(::lchown((shared + "/dirlink").c_str(), kUser, kUser), 0);
  // The caller's own link, leading through the planted one.
  ASSERT_EQ(::symlink("shared/dirlink", path("mine").c_str()), 0);
  struct Case {
    std::string label, report, json;
    std::string refused;  // the path refused
  };
  // The last case names no planted link in its path: mine is the caller's, and the planted one is
  // met only when mine is resolved. The error still shows the path as it was given.
  const std::vector<Case> cases = {
      {"a new report", shared + "/dirlink/r.txt", json_, shared + "/dirlink/r.txt"},
      {"an existing file", shared + "/dirlink/kept.txt", json_, shared + "/dirlink/kept.txt"},
      {"the JSON file", report_, shared + "/dirlink/j.json", shared + "/dirlink/j.json"},
      {"through the caller's link", path("mine/r.txt"), json_, path("mine/r.txt")},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(report_);
    const RunResult run = runTool({scores_, c.report, c.json});
    std::string expected = "Reading from file " + scores_ + "\nWriting report to file " + c.report;
    // When the JSON path is the refused one, the report has already been dealt with, so one more
    // announcement comes before the error.
    if (c.refused == c.json) expected += "\nWriting to " + c.json + " in json format";
    EXPECT_EQ(run.out, expected + "\nErrore open " + c.refused + ": Permission denied\n")
        << c.label;
    EXPECT_EQ(run.status, 1) << c.label;
    // Catches a new r.txt or j.json as well as a temporary file created beside the target.
    EXPECT_EQ(listing(path("victim")), std::set<std::string>{"kept.txt"}) << c.label;
    EXPECT_EQ(readBytes(path("victim/kept.txt")), kOld) << c.label;
  }
}

TEST_F(OutputPaths, TheSamePlaceNamedTwiceIsRefusedEvenBeforeItExists) {
  std::filesystem::create_directory(path("d"));
  ASSERT_EQ(::symlink("d", path("alias").c_str()), 0);
  // A link to a file that does not exist yet: with nothing there, the two names cannot be matched
  // by device and inode, and have to be resolved to the same folder and name.
  ASSERT_EQ(::symlink("out", path("dangling").c_str()), 0);
  const std::string out = path("out");
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The refusals print no "Reading from file" line, so the comparison of paths comes before any
  // file is announced. The last case names one path as both input and report, yet gets the open
  // error instead of the same-file one.
  const std::vector<Case> cases = {
      {{scores_, out, out}, "Errore " + out + " e " + out + " sono lo stesso file\n"},
      {{scores_, out, dir_ + "/./out"},
       "Errore " + out + " e " + dir_ + "/./out sono lo stesso file\n"},
      {{scores_, path("dangling"), out},
       "Errore " + path("dangling") + " e " + out + " sono lo stesso file\n"},
      {{scores_, path("d/x"), path("alias/x")},
       "Errore " + path("d/x") + " e " + path("alias/x") + " sono lo stesso file\n"},
      // An input that does not exist fails at its open, as any missing input.
      {{path("missing"), path("missing"), json_},
       "Reading from file " + path("missing") + "\nErrore open " + path("missing") +
           ": No such file or directory\n"},
  };
  const std::set<std::string> before = listing(dir_);
  for (const Case& c : cases) {
    const std::string label = c.args[0] + " " + c.args[1] + " " + c.args[2];
    const RunResult run = runTool(c.args);
    EXPECT_EQ(run.out, c.expected) << label;
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_EQ(listing(dir_), before) << label;
    // alias leads to d, so a file created under either name would show up here.
    EXPECT_TRUE(listing(path("d")).empty()) << label;
  }
}

TEST_F(OutputPaths, AnEmptyPathFailsAtItsOpen) {
  writeBytes(json_, kOld);
  // The empty report path ends the run before the JSON file, which keeps its earlier content.
  RunResult run = runTool({scores_, "", json_});
  EXPECT_EQ(run.out, "Reading from file " + scores_ +
                         "\nWriting report to file \nErrore open : No such file or directory\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readBytes(json_), kOld);
  // With the JSON path empty instead, the failure comes later and the finished report stays. The
  // announcement has two spaces where the path would be.
  run = runTool({scores_, report_, ""});
  EXPECT_EQ(run.out, "Reading from file " + scores_ + "\nWriting report to file " + report_ +
                         "\nWriting to  in json format\nErrore open : No such file or directory\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readBytes(report_), kReport);
}

TEST_F(OutputPaths, APathAtTheSystemsLengthLimitIsWritten) {
  // Folders of up to 200 bytes until a short name reaches PATH_MAX, so that
  // no longer name fits beside it.
  const std::size_t nameSize = 9;
  // PATH_MAX counts the terminating null byte, so with 4096 the longest path is 4095 bytes. Taking
  // off the slash and the 9-byte name as well leaves 4085 for the folder.
  const std::size_t folderSize = PATH_MAX - 1 - 1 - nameSize;
  std::string folder = dir_;
  while (folder.size() < folderSize) {
    const std::size_t room = folderSize - folder.size();
    // Each round adds a slash and a name. Up to 201 bytes of room are filled exactly; between 202
    // and 400 the room is split in two, because a 200-byte name at 202 would leave 1 byte, enough
    // for a slash but no name. So 202 becomes 101 letters and then 99.
    folder += "/" + std::string(room > 400 ? 200 : room > 201 ? room / 2 : room - 1, 'f');
  }
  std::filesystem::create_directories(folder);
  const std::string name(nameSize - 4, 'r');
  const std::string report = folder + "/" + name + ".txt";
  // One letter fewer makes up for the longer extension: rrrr.json and rrrrr.txt are both 9 bytes,
  // so both paths reach the limit.
  const std::string json = folder + "/" + name.substr(1) + ".json";
  ASSERT_EQ(report.size(), static_cast<std::size_t>(PATH_MAX - 1));
  // The first pass creates both files. The second finds them there, the report with old content
  // and the JSON from the first pass, and so covers replacing at the limit.
  for (bool existing : {false, true}) {
    if (existing) writeBytes(report, kOld);
    const RunResult run = runTool({scores_, report, json});
    EXPECT_EQ(run.out, announcements(report, json) + kMap) << "existing: " << existing;
    EXPECT_EQ(run.status, 0) << "existing: " << existing;
    EXPECT_EQ(readBytes(report), kReport) << "existing: " << existing;
    EXPECT_EQ(listing(folder), (std::set<std::string>{name + ".txt", name.substr(1) + ".json"}))
        << "existing: " << existing;
  }
}

// The order is what a crash depends on: a name given before its data is on disk could lead to an
// empty or partial file, and a rename is itself lasting only once its folder is synced.
TEST_F(OutputPaths, NewContentReachesTheDiskBeforeItsNameAndTheNameAfter) {
  if (!commandExists("strace")) GTEST_SKIP() << "strace not installed";
  writeBytes(report_, kOld);
  // The pipeline drops failed calls, keeps the process id and call name of each line, and prints
  // the name with every rename variant reduced to "rename". The output is thus one word per
  // successful call, in the order they were made.
  const RunResult run = runScript(
      "strace -f -qq -o trace -e trace=fdatasync,fsync,rename,renameat,renameat2 "
      "\"$BIN\" scores.txt report.txt scores.json >/dev/null && "
      "grep -v '= -1 ' trace | grep -oE '^[0-9]+ +(fdatasync|fsync|rename[a-z0-9]*)' | "
      "awk '{sub(/^rename.*/, \"rename\", $2); print $2}'");
  if (run.status != 0) GTEST_SKIP() << "strace cannot trace here: " << run.err;
  // For each output: its data synced, its name given, then the folder synced
  // (a call that failed synced nothing: a folder held only to look at it,
  // where it could not be opened for reading at once, is opened again).
  // An existing report whose attributes the caller cannot all list, as an
  // ordinary user, is written in place: its data synced, no new name.
  const std::string replaced = "fdatasync\nrename\nfsync\n";
  const std::string report = systemFileSystem().listsEveryAttribute() ? replaced : "fdatasync\n";
  // The JSON file does not exist beforehand, so its three steps are expected for any user: six
  // lines in all where the report is replaced, four where it is written in place.
  EXPECT_EQ(run.out, report + replaced);
  EXPECT_EQ(readBytes(report_), kReport);
  EXPECT_EQ(readBytes(json_), kJson);
}

}  // namespace

#endif  // __linux__
