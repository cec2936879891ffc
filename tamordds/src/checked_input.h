// A YAML file as yaml-cpp reads it: straight from the file descriptor, at
// most a given number of bytes, and only as long as the bytes are UTF-8 text
// that YAML allows.  Reading stops at the first thing wrong, which is kept
// with its place in the file; yaml-cpp then sees the end of its input, and
// the caller refuses the file for that reason whatever yaml-cpp made of it.
#pragma once

#include <cstddef>
#include <streambuf>

namespace tamordds {

class CheckedFileInput : public std::streambuf {
 public:
  enum class Problem {
    None,
    TooLarge,          // more than the limit (the file grew while it was read)
    ReadError,         // read() failed; see ErrorNumber
    NotUtf8,           // a byte that starts no UTF-8 character here
    UnfinishedUtf8,    // the file ends inside a character
    ControlCharacter,  // a control character other than tab, line feed, carriage return
  };

  CheckedFileInput(int fd, size_t limit) : fd_(fd), limit_(limit) {}
  CheckedFileInput(const CheckedFileInput&) = delete;
  CheckedFileInput& operator=(const CheckedFileInput&) = delete;

  Problem GetProblem() const { return problem_; }
  int ErrorNumber() const { return error_number_; }
  // For NotUtf8, UnfinishedUtf8 and ControlCharacter: the byte and where it
  // is, line and column (in characters) counted from 1.
  unsigned char BadByte() const { return bad_byte_; }
  long Line() const { return line_; }
  long Column() const { return column_; }

 protected:
  int_type underflow() override;

 private:
  // Reads the next chunk and exposes its checked part; false at the end of
  // the input or at a problem.
  bool Fill();
  void Stop(Problem problem, unsigned char byte);

  static constexpr size_t CHUNK = 64 * 1024;

  int fd_;
  size_t limit_;
  size_t total_ = 0;
  char buffer_[CHUNK + 4];
  char carry_[4];  // the start of a character that the last chunk cut off
  size_t carry_size_ = 0;
  Problem problem_ = Problem::None;
  int error_number_ = 0;
  unsigned char bad_byte_ = 0;
  long line_ = 1;
  long column_ = 1;
};

}  // namespace tamordds
