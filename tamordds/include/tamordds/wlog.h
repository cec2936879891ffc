/*
 * TamorDDS logger.  Callers test the threshold before they write:
 *
 *   if (WLOG_GLOBAL_INSTANCE->threshold <= WLOG_ERROR)
 *     wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "format %s", text);
 *
 * Lines go to the standard error stream with a timestamp and the level.  The
 * threshold starts from the environment variable TAMORDDS_LOG_LEVEL (0..5,
 * default 2); 5 silences everything.
 */
#ifndef TAMORDDS_WLOG_H
#define TAMORDDS_WLOG_H

#include <tamordds/dds.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WLOG_TRACE 0
#define WLOG_DEBUG 1
#define WLOG_INFO 2
#define WLOG_WARNING 3
#define WLOG_ERROR 4
#define WLOG_OFF 5

typedef struct wlog_instance {
  uint32_t version;
  uint32_t threshold; /* lines below this level are not written */
} wlog_instance_t;

TAMORDDS_EXPORT extern wlog_instance_t* WLOG_GLOBAL_INSTANCE;

/* file, line and function name the call site; pass 0 to leave them out. */
TAMORDDS_EXPORT void wlog_write(wlog_instance_t* instance, int level, const char* file, int line,
                                const char* function, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
