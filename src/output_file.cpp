/*
 * Gathers text in a buffer that drain() writes out, holding the first error until flush() or
 * finish() returns it.
 */
#include "output_file.h"

#include <algorithm>

OutputFile::OutputFile() : buffer_(new char[kBufferSize]) {}

void OutputFile::appendInPieces(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) drain();
    const std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void OutputFile::drain() {
  if (failure_.ok() && used_ > 0) failure_ = target_.write(buffer_.get(), used_);
  // Emptied even after a failure, or appendInPieces() would loop forever on a full buffer.
  used_ = 0;
}

Status OutputFile::flush() {
  drain();
  return failure_;
}

Status OutputFile::finish() {
  Status status = flush();
  // Incomplete content must not replace the earlier file.
  if (!status.ok()) return status;
  return target_.commit();
}
