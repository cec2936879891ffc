// Platform helpers.

#include <tamordds/arch.h>

#include <sys/stat.h>

extern "C" bool arch_fexists(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0;
}
