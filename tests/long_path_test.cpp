// The extended-length form Windows' file functions take a path of any
// length in; the runs on such paths are in the end-to-end tests.
#include <gtest/gtest.h>

#include <string>

#include "long_path_windows.h"

namespace {

TEST(LongPath, FullPathsTakeTheExtendedLengthPrefix) {
  const struct {
    std::wstring full, expected;
  } cases[] = {
      {L"C:\\Esami\\voti.txt", L"\\\\?\\C:\\Esami\\voti.txt"},
      {L"d:/Esami/voti.txt", L"\\\\?\\d:/Esami/voti.txt"},
      {L"\\\\server\\share\\voti.txt", L"\\\\?\\UNC\\server\\share\\voti.txt"},
      // Already extended, a device, or not a full path: as it is.
      {L"\\\\?\\C:\\Esami\\voti.txt", L"\\\\?\\C:\\Esami\\voti.txt"},
      {L"\\\\?\\UNC\\server\\share\\voti.txt", L"\\\\?\\UNC\\server\\share\\voti.txt"},
      {L"\\\\.\\CON", L"\\\\.\\CON"},
      {L"voti.txt", L"voti.txt"},
      {L"C:voti.txt", L"C:voti.txt"},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extendedLengthForm(c.full), c.expected) << std::string(c.full.begin(), c.full.end());
}

TEST(LongPath, OnlyAPathBeyondTheLimitChanges) {
  EXPECT_EQ(pathForSystem(L"voti.txt"), L"voti.txt");
  EXPECT_EQ(pathForSystem(L"CON"), L"CON");
  const std::wstring deep = L"C:\\" + std::wstring(300, L'a') + L"\\voti.txt";
  EXPECT_EQ(pathForSystem(deep), L"\\\\?\\" + deep);
  // A relative path is made full first, with its separators and dots.
  const std::wstring relative = std::wstring(300, L'b') + L"/./voti.txt";
  const std::wstring extended = pathForSystem(relative);
  EXPECT_EQ(extended.substr(0, 4), L"\\\\?\\");
  EXPECT_EQ(extended.substr(extended.size() - 310),
            L"\\" + std::wstring(300, L'b') + L"\\voti.txt");
}

}  // namespace
