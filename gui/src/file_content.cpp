#include "file_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Closes a descriptor on every way out; Close() lets a failing close count.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all of text from the start of the file.
bool WriteFromStart(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadFromStart(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The file a write to path lands in: a symbolic link is followed, as
// writing through the path would.
std::string ResolveTarget(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      return resolved;
    }
  }
  return path;
}

// Access control lists and security labels live in extended attributes,
// which a new file would not have.
bool HasExtendedAttributes(int fd) {
  const ssize_t size = ::flistxattr(fd, nullptr, 0);
  return size > 0 || (size < 0 && errno != ENOTSUP);
}

// A missing file: made with O_EXCL, so that a file that turns up meanwhile
// is not written over; removed again when the text cannot be written whole.
bool CreateWithContent(const std::string& target, const std::string& text) {
  Descriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.Get() < 0) {
    return false;
  }
  bool done = WriteFromStart(fd.Get(), text) && ::fsync(fd.Get()) == 0;
  done = fd.Close() && done;
  if (!done) {
    const int reason = errno;
    ::unlink(target.c_str());
    errno = reason;
  }
  return done;
}

enum class Replacement { Done, Failed, NotPossible };

// The text goes to a new file beside the target, which is renamed over the
// target once the text is on storage: whole or not at all.  Not possible
// when the new file cannot stand in for the old one exactly: the directory
// is not writable, or the old owner and group cannot be given to it (only
// root can give a file away).  A hidden name beside the target, since
// rename() cannot cross file systems.
Replacement ReplaceByRename(const std::string& target, const struct stat& old, const std::string& text) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = target.substr(0, name_start) + "." + target.substr(name_start) + ".XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) {
    return Replacement::NotPossible;
  }
  struct stat made;
  // The owner first: a change of owner clears the set-id bits of the mode.
  const bool stand_in =
      ::fstat(fd.Get(), &made) == 0 &&
      ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) || ::fchown(fd.Get(), old.st_uid, old.st_gid) == 0) &&
      ::fchmod(fd.Get(), old.st_mode & 07777) == 0;
  if (!stand_in) {
    ::unlink(temporary.c_str());
    return Replacement::NotPossible;
  }
  bool done = WriteFromStart(fd.Get(), text) && ::fsync(fd.Get()) == 0;
  done = fd.Close() && done;
  done = done && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!done) {
    const int reason = errno;
    ::unlink(temporary.c_str());
    errno = reason;
    return Replacement::Failed;
  }
  return Replacement::Done;
}

// The file itself is rewritten: the text over its bytes from the start, the
// rest cut off.  When that fails the old bytes go back where they were; they
// need no new room on the disk, since they fit there before.  A file that
// may be written but not read cannot be restored that way.
bool RewriteInPlace(int fd, bool readable, const std::string& text) {
  std::string old;
  const bool restorable = readable && ReadFromStart(fd, old);
  if (WriteFromStart(fd, text) && ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0) {
    return true;
  }
  const int reason = errno;
  if (restorable && WriteFromStart(fd, old) && ::ftruncate(fd, static_cast<off_t>(old.size())) == 0) {
    ::fsync(fd);
  }
  errno = reason;
  return false;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, const std::string& text) {
  const std::string target = ResolveTarget(path);
  struct stat status;
  if (::stat(target.c_str(), &status) != 0) {
    return errno == ENOENT && CreateWithContent(target, text);
  }
  // A directory cannot take text; a device or a pipe is not a rule file.
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // Opening for writing asks the kernel itself whether this process may
  // write the file (mode bits, access lists, read-only mounts): a file it
  // may not write is left alone, whatever its directory allows.
  bool readable = true;
  int raw = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (raw < 0 && errno == EACCES) {
    readable = false;
    raw = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  Descriptor fd(raw);
  if (fd.Get() < 0 || ::fstat(fd.Get(), &status) != 0) {
    return false;
  }
  // A rename would leave the other names of the file with the old content.
  if (status.st_nlink == 1 && !HasExtendedAttributes(fd.Get())) {
    switch (ReplaceByRename(target, status, text)) {
      case Replacement::Done:
        return true;
      case Replacement::Failed:
        return false;
      case Replacement::NotPossible:
        break;
    }
  }
  return RewriteInPlace(fd.Get(), readable, text);
}
