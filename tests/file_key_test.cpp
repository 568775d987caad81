// Which paths name one place, and bytes written through a descriptor that
// other bytes share read back exactly.
#include "faulty_file_system.h"

namespace {

#if defined(_WIN32)
// On Windows slash direction, letter case, a trailing dot or space, and "." or ".." steps do not
// change which file a name opens, so each of these spellings must give the key of d/x.txt. That
// file does not exist yet: with true as the last argument a missing file in an existing folder
// still has a key.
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
  // Crosses both differences at once: an existing file keyed as an input matches the same place
  // keyed as an output under another spelling.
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
    // The bytes still go out when the position cannot be told. Only the reading back then fails,
    // with the error number position gave.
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
    // The size is that of the written range: 12 bytes in the first round, though the file by then
    // holds 41 + 12 = 53.
    std::size_t size = 0;
    EXPECT_TRUE(in.regularFileSize(&size));
    EXPECT_EQ(size, kNew.size());
    for (int pass = 0; pass < 2; ++pass) {  // and again after a rewind
      // The buffer is larger than the range, so a read running past its end would show as extra
      // bytes.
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
  // Once the file exists, the input key through the real folder equals the output key through the
  // link.
  EXPECT_EQ(fileKey(&fs_, &process_, path("d/x"), false),
            fileKey(&fs_, &process_, path("alias/x"), true));
  // Every link now looks like another user's in a sticky, world-writable folder, so the path
  // through alias gets no key, while d/x behind it is unchanged.
  fs_.sharedFolders = true;
  EXPECT_EQ(fileKey(&fs_, &process_, path("alias/x"), true), "");  // refused at its open anyway
  fs_.sharedFolders = false;
}

#endif  // !_WIN32

}  // namespace
