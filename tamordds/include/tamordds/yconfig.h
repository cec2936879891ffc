/*
 * TamorDDS YAML reader: reads a YAML file once and answers lookups by path.
 * Paths name map keys after "/" and sequence elements as "[i]" from 0, e.g.
 * "/rules[3]/src/domain_id".  No exception leaves these calls.
 *
 * Only a regular file of at most YCONFIG_MAX_FILE_SIZE bytes of UTF-8 text
 * (without control characters other than tab and line ends) is read; a file
 * that is refused, or is not YAML, gets one error line through the logger
 * saying why (for YAML errors the parser's reason, line and column).
 */
#ifndef TAMORDDS_YCONFIG_H
#define TAMORDDS_YCONFIG_H

#include <tamordds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct yconfig yconfig_t;

/* 32 MiB: 100 000 rules in the block layout take about 18 MB. */
#define YCONFIG_MAX_FILE_SIZE (32u * 1024u * 1024u)

/* The parsed file (its first document), or null when it cannot be read or is
 * not YAML. */
TAMORDDS_EXPORT yconfig_t* yconfig_create(const char* path);
/* Element count of the sequence at path; -1 when there is no sequence there. */
TAMORDDS_EXPORT int yconfig_length(yconfig_t* handle, const char* path);
/* Text of the scalar at path, owned by the handle; null when absent or not a scalar. */
TAMORDDS_EXPORT const char* yconfig_get(yconfig_t* handle, const char* path);
TAMORDDS_EXPORT void yconfig_destroy(yconfig_t* handle);

#ifdef __cplusplus
}
#endif

#endif
