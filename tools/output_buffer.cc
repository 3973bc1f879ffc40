/*
 * Gathers text in pending_ and writes it to the file at offset_ or to standard output; after a
 * failed write error_ stays set and Flush writes nothing more.
 */
#include "tools/output_buffer.h"

namespace quelm {

namespace {
constexpr size_t kChunk = 1 << 16;
}

int OutputBuffer::Add(const std::string& text) {
  pending_ += text;
  if (!hold_all_ && pending_.size() >= kChunk) return Flush();
  return error_;
}

int OutputBuffer::Flush() {
  if (error_ != 0 || pending_.empty()) return error_;
  if (file_ == nullptr) {
    error_ = os_.WriteStdout(pending_);
  } else {
    error_ = file_->WriteAt(offset_, pending_.data(), pending_.size());
    offset_ += pending_.size();
  }
  pending_.clear();
  return error_;
}

}  // namespace quelm
