// YAML reader: the file is parsed once into a compact tree (yaml_tree.h);
// lookups walk that tree along a path and never change it.  Path grammar and
// what a lookup finds: see YamlTree.  Only scalars have text: a map, a
// sequence or a YAML null where a scalar is expected gives null.
//
// Only a regular file of at most YCONFIG_MAX_FILE_SIZE bytes of UTF-8 text is
// read (what the rule-file writer produces); anything else is refused with
// one error line that says why, as is a file that is not YAML, with the
// parser's reason and place.  yaml-cpp would happily read many byte soups as
// one long plain scalar, hence the encoding check.

#include <tamordds/wlog.h>
#include <tamordds/yconfig.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <climits>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "checked_input.h"
#include "log.h"
#include "yaml_tree.h"

struct yconfig {
  tamordds::YamlTree tree;
};

namespace {

using tamordds::CheckedFileInput;

const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A regular file of at most the limit, opened for reading; -1 after its
// error line.  Nothing else is even opened (a device may act on open), and
// what was opened is checked again, since the name may have changed hands
// in between; O_NONBLOCK keeps a FIFO put there meanwhile from blocking.
int OpenRegularFile(const char* path, const char* shown) {
  struct stat info;
  if (stat(path, &info) != 0) {
    TAMORDDS_LOG(WLOG_ERROR, "Cannot open YAML file '%s': %s", shown, strerror(errno));
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is %s, not a regular file", shown, KindOfFile(info.st_mode));
    return -1;
  }
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    TAMORDDS_LOG(WLOG_ERROR, "Cannot open YAML file '%s': %s", shown, strerror(errno));
    return -1;
  }
  FileDescriptor file(fd);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is %s, not a regular file", shown, KindOfFile(info.st_mode));
    return -1;
  }
  if (static_cast<unsigned long long>(info.st_size) > YCONFIG_MAX_FILE_SIZE) {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is larger than %u MiB (%lld bytes)", shown, YCONFIG_MAX_FILE_SIZE >> 20,
                   static_cast<long long>(info.st_size));
    return -1;
  }
  return file.Release();
}

void LogInputProblem(const CheckedFileInput& input, const char* shown) {
  switch (input.GetProblem()) {
    case CheckedFileInput::Problem::None:
      break;
    case CheckedFileInput::Problem::TooLarge:
      TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' grew larger than %u MiB while it was read", shown, YCONFIG_MAX_FILE_SIZE >> 20);
      break;
    case CheckedFileInput::Problem::ReadError:
      TAMORDDS_LOG(WLOG_ERROR, "Cannot read YAML file '%s': %s", shown, strerror(input.ErrorNumber()));
      break;
    case CheckedFileInput::Problem::NotUtf8:
      TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is not UTF-8 text: byte 0x%02X at line %ld, column %ld", shown, input.BadByte(),
                     input.Line(), input.Column());
      break;
    case CheckedFileInput::Problem::UnfinishedUtf8:
      TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is not UTF-8 text: it ends inside a character (byte 0x%02X at line %ld, column %ld)",
                     shown, input.BadByte(), input.Line(), input.Column());
      break;
    case CheckedFileInput::Problem::ControlCharacter:
      TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' holds control character 0x%02X at line %ld, column %ld, which YAML does not allow",
                     shown, input.BadByte(), input.Line(), input.Column());
      break;
  }
}

void LogParseError(const YAML::Exception& error, const char* shown) {
  // yaml-cpp gives "bad file" as the message of its nesting limit.
  const auto* too_deep = dynamic_cast<const YAML::DeepRecursion*>(&error);
  const std::string message =
      too_deep != nullptr ? "collections nested more than " + std::to_string(too_deep->depth() - 1) + " deep" : error.msg;
  wlog_value_t reason;
  if (error.mark.is_null()) {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is not valid YAML: %s", shown, wlog_value(&reason, message.c_str()));
  } else {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s' is not valid YAML: line %d, column %d: %s", shown, error.mark.line + 1,
                 error.mark.column + 1, wlog_value(&reason, message.c_str()));
  }
}

}  // namespace

extern "C" {

yconfig_t* yconfig_create(const char* path) {
  if (path == nullptr) return nullptr;
  wlog_value_t shown_path;
  const char* shown = wlog_value(&shown_path, path);
  const int fd = OpenRegularFile(path, shown);
  if (fd < 0) return nullptr;
  FileDescriptor file(fd);
  try {
    auto handle = std::make_unique<yconfig>();
    CheckedFileInput input(file.Get(), YCONFIG_MAX_FILE_SIZE);
    std::istream stream(&input);
    bool parsed = true;
    try {
      YAML::Parser parser(stream);
      tamordds::YamlTreeBuilder builder(handle->tree);
      parser.HandleNextDocument(builder);
    } catch (const YAML::Exception& error) {
      // Judged after the input: an input cut short at a bad byte often
      // looks like broken YAML as well.
      if (input.GetProblem() == CheckedFileInput::Problem::None) LogParseError(error, shown);
      parsed = false;
    }
    if (input.GetProblem() != CheckedFileInput::Problem::None) {
      LogInputProblem(input, shown);
      return nullptr;
    }
    return parsed ? handle.release() : nullptr;
  } catch (const std::bad_alloc&) {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s': not enough memory to read it", shown);
  } catch (const std::length_error&) {
    TAMORDDS_LOG(WLOG_ERROR, "YAML file '%s': not enough memory to read it", shown);
  } catch (const std::exception& error) {
    wlog_value_t reason;
    TAMORDDS_LOG(WLOG_ERROR, "Cannot read YAML file '%s': %s", shown, wlog_value(&reason, error.what()));
  }
  return nullptr;
}

int yconfig_length(yconfig_t* handle, const char* path) {
  if (handle == nullptr) return -1;
  const long length = handle->tree.SequenceLength(path);
  return length > INT_MAX ? -1 : static_cast<int>(length);
}

const char* yconfig_get(yconfig_t* handle, const char* path) {
  return handle != nullptr ? handle->tree.Scalar(path) : nullptr;
}

void yconfig_destroy(yconfig_t* handle) { delete handle; }

}  // extern "C"
