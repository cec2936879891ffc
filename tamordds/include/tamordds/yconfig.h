/*
 * TamorDDS YAML reader: reads a YAML file once and answers lookups by path.
 * Paths name map keys after "/" and sequence elements as "[i]" from 0, e.g.
 * "/rules[3]/src/domain_id".  No exception leaves these calls.
 */
#ifndef TAMORDDS_YCONFIG_H
#define TAMORDDS_YCONFIG_H

#include <tamordds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct yconfig yconfig_t;

/* The parsed file, or null when it cannot be read or is not YAML. */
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
