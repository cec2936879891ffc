/*
 * Feeds yaml-cpp a file descriptor's bytes in chunks, exposing through the get area only the
 * prefix of each chunk that has been checked as UTF-8 without forbidden control characters. A
 * character cut off at the chunk's end is carried over to the front of the next chunk. The first
 * problem is recorded with its byte and position, and after that the stream reports its end.
 */
#include "checked_input.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "utf8.h"

namespace tamordds {
namespace {

// True when text[i..size) may be the start of a character whose remaining
// bytes are still to come.
bool MaybeUnfinished(const char* text, size_t size, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // A length of 0 means ASCII or no valid lead, never a partial character; if enough bytes remain,
  // the character was rejected for good. For example, 0xE2 with two bytes left is still pending.
  if (length == 0 || size - i >= length) return false;
  for (size_t k = i + 1; k < size; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if (next < 0x80 || next > 0xBF) return false;
  }
  return true;
}

// The control characters that a YAML stream may not hold.
bool IsForbiddenControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

}  // namespace

CheckedFileInput::int_type CheckedFileInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // A fill can succeed yet expose nothing, for instance when the chunk is only a carried fragment
  // or its first byte is bad, so read again until there is data or a problem.
  while (problem_ == Problem::None && Fill()) {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  }
  return traits_type::eof();
}

void CheckedFileInput::Stop(Problem problem, unsigned char byte) {
  problem_ = problem;
  bad_byte_ = byte;
}

bool CheckedFileInput::Fill() {
  std::memcpy(buffer_, carry_, carry_size_);
  ssize_t n;
  do {
    n = read(fd_, buffer_ + carry_size_, CHUNK);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_number_ = errno;
    Stop(Problem::ReadError, 0);
    return false;
  }
  if (n == 0) {
    if (carry_size_ > 0) Stop(Problem::UnfinishedUtf8, static_cast<unsigned char>(carry_[0]));
    return false;
  }
  // Only the newly read bytes count, so carried bytes are not counted twice against the limit.
  total_ += static_cast<size_t>(n);
  if (total_ > limit_) {
    Stop(Problem::TooLarge, 0);
    return false;
  }
  const size_t available = carry_size_ + static_cast<size_t>(n);
  carry_size_ = 0;
  size_t checked = 0;
  while (checked < available) {
    const auto c = static_cast<unsigned char>(buffer_[checked]);
    const size_t length = Utf8CharLength(buffer_, available, checked);
    if (length == 0) {
      if (MaybeUnfinished(buffer_, available, checked)) {
        carry_size_ = available - checked;
        std::memcpy(carry_, buffer_ + checked, carry_size_);
      } else {
        Stop(Problem::NotUtf8, c);
      }
      break;
    }
    if (IsForbiddenControl(c)) {
      Stop(Problem::ControlCharacter, c);
      break;
    }
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    checked += length;
  }
  // Bytes after a problem stay hidden, and the column advances per character, not per byte.
  setg(buffer_, buffer_, buffer_ + checked);
  return true;
}

}  // namespace tamordds
