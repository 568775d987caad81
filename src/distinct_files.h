// The driver's guard against a typo that would make one file both the
// input and an output, or both outputs.
#ifndef EXAMSCORES_DISTINCT_FILES_H_
#define EXAMSCORES_DISTINCT_FILES_H_

#include <string>
#include <vector>

#include "status.h"

// When two of `outputs`, or the input and one of them, name the same file
// (fileKey() in platform.h: after links, and for the outputs even before
// the file exists), "A e B sono lo stesso file" with the two paths as
// given; else success. Devices, terminals and FIFOs are not files and never
// match.
Status checkDistinctFiles(const std::string& input, const std::vector<std::string>& outputs);

#endif  // EXAMSCORES_DISTINCT_FILES_H_
