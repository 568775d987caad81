// What the output policy's tests share: the system's file primitives with
// faults put between them and the policy (FaultyFileSystem, over the
// forwarding FileSystemWrapper), the process counting the holds of the stop
// signals, and the fixture that writes an output through both. The tests
// (output_target_test.cpp, in_place_write_test.cpp, looked_at_test.cpp,
// file_key_test.cpp) drive the policy branch by branch and check what the
// earlier file and the new one hold afterwards. They need no privilege;
// scripts/test also runs them as an ordinary user, and scripts/test-cross
// windows over the Windows primitives.
#ifndef EXAMSCORES_TESTS_FAULTY_FILE_SYSTEM_H_
#define EXAMSCORES_TESTS_FAULTY_FILE_SYSTEM_H_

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

const std::string kOld = "earlier content, longer than the new one\n";
const std::string kNew = "new content\n";

// The name of how a file is opened, as a fault names it: "openAt(kLooking)".
inline std::string opened(const char* primitive, OpenFor how) {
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

inline std::string label(const Fault& f) { return f.op + " " + std::strerror(f.error); }

// The message of a failure, as the system words it.
inline std::string failure(const std::string& operation, const std::string& path, int error) {
  return systemError(operation, path, error).message();
}

#if defined(EDQUOT)
constexpr int kQuota = EDQUOT;
#else
constexpr int kQuota = EFBIG;  // a system with no disk quotas
#endif

#endif  // EXAMSCORES_TESTS_FAULTY_FILE_SYSTEM_H_
