/*
 * Builds one fileKey() per path and compares the keys pairwise, so the first clash in argument
 * order is the one reported.
 */
#include "distinct_files.h"

#include "platform.h"

Status checkDistinctFiles(const std::string& input, const std::vector<std::string>& outputs) {
  std::vector<std::string> paths = {input};
  paths.insert(paths.end(), outputs.begin(), outputs.end());
  std::vector<std::string> keys;
  // The flag is false only for the input, at index 0.
  for (std::size_t i = 0; i < paths.size(); ++i) keys.push_back(fileKey(paths[i], i > 0));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = i + 1; j < paths.size(); ++j) {
      // An empty key matches nothing, not even another empty key.
      if (!keys[i].empty() && keys[i] == keys[j])
        return Status::Error(paths[i] + " e " + paths[j] + " sono lo stesso file");
    }
  }
  return Status();
}
