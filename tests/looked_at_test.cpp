// An output acts only on what its walk looked at: a link refused at every
// step, a folder used only through its handle once walked, a name changed
// after its look looked at again, and a link in /proc followed by the
// kernel, never by its text.
#include "faulty_file_system.h"

namespace {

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
  EXPECT_EQ(writeThrough(path("a"), kNew), "open " + path("a") + ": " + std::strerror(ELOOP));
  writeBytes(path("file"), kOld);
  EXPECT_EQ(writeThrough(path("file/x"), kNew),
            "open " + path("file/x") + ": " + std::strerror(ENOTDIR));
  EXPECT_EQ(writeThrough(dir_ + "/", kNew), "open " + dir_ + "/: " + std::strerror(EISDIR));
}

#endif  // !_WIN32

TEST_F(PlatformPolicy, ANameChangedAfterEveryLookIsGivenUpTouchingNothing) {
  // Another file put in its place after each look: the path is looked at
  // three times, and then the output fails.
  writeBytes(target_, kOld);
  int swaps = 0;
  std::function<void()> swap = [&] {
    ++swaps;
    writeBytes(path("next"), kOld);  // made before the other goes: another file
    std::filesystem::rename(path("next"), target_);
    fs_.afterLooking = {"out.txt", swap};
  };
  fs_.afterLooking = {"out.txt", swap};
  EXPECT_EQ(writeThrough(target_, kNew), failure("open", target_, EAGAIN));
  fs_.afterLooking = {};
  EXPECT_EQ(swaps, 3);
  EXPECT_EQ(readBytes(target_), kOld);
  EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"});
}

TEST_F(PlatformPolicy, AFilePutWhereThereWasNoneIsLookedAtAgain) {
  // A name created directly (a folder that keeps every name) is created
  // new only: a file put there since the look is looked at again, and
  // written as the existing file it is, in place.
  fs_.appendOnly = true;
  std::uint64_t put = 0;
  fs_.afterLooking = {"out.txt", [&] {
                        writeBytes(target_, kOld);
                        put = inode(target_);
                      }};
  EXPECT_EQ(writeThrough(target_, kNew), "");
  fs_.appendOnly = false;
  EXPECT_EQ(readBytes(target_), kNew);
  EXPECT_EQ(inode(target_), put);
  EXPECT_EQ(listing(dir_), std::set<std::string>{"out.txt"});
}

#if !defined(_WIN32)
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

TEST_F(PlatformPolicy, ALinkToADescriptorIsReadBackThroughTheDescriptorItLedTo) {
  // A link to /dev/fd/N pointed elsewhere once the walk has read it: the
  // bytes read back are those of the descriptor's file, not the other's.
  writeBytes(path("other"), std::string(kNew.size(), 'x'));
  const int fd = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kNew.data(), kNew.size()), static_cast<ssize_t>(kNew.size()));
  const WrittenRange written{true, true, 0, kNew.size()};
  for (const WrittenRange* range : {static_cast<const WrittenRange*>(nullptr), &written}) {
    const std::string label = range == nullptr ? "the whole file" : "the bytes written";
    std::filesystem::remove(path("link"));
    std::filesystem::create_symlink("/dev/fd/" + std::to_string(fd), path("link"));
    fs_.afterOpening = {"link", [&] {
                          std::filesystem::remove(path("link"));
                          std::filesystem::create_symlink(path("other"), path("link"));
                        }};
    InputFile in(&fs_, &process_);
    ASSERT_TRUE(in.openToReadBack(path("link"), range).ok()) << label;
    std::string back(100, '\0');
    std::size_t got = 0;
    ASSERT_TRUE(in.read(&back[0], back.size(), &got).ok()) << label;
    EXPECT_EQ(back.substr(0, got), kNew) << label;
  }
  ::close(fd);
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

}  // namespace
