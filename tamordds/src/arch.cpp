// Platform helpers.

#include <tamordds/arch.h>

#include <errno.h>
#include <sys/stat.h>

// True when stat succeeds on the path; null gives false, errno EINVAL.
extern "C" bool arch_fexists(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  struct stat info;
  return stat(path, &info) == 0;
}
