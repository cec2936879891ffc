/* TamorDDS platform helpers. */
#ifndef TAMORDDS_ARCH_H
#define TAMORDDS_ARCH_H

#include <tamordds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

/* True when something exists at path (a file, a directory, ...); false with
 * errno telling why not (ENOENT, ELOOP, ENAMETOOLONG, EACCES, ...). */
TAMORDDS_EXPORT bool arch_fexists(const char* path);

#ifdef __cplusplus
}
#endif

#endif
