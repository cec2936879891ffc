/*
 * TamorDDS logger.  Callers test the threshold before they write:
 *
 *   if (WLOG_GLOBAL_INSTANCE->threshold <= WLOG_ERROR)
 *     wlog_write(WLOG_GLOBAL_INSTANCE, WLOG_ERROR, 0, 0, 0, "format %s", text);
 *
 * Lines go to the standard error stream with a timestamp and the level.  The
 * threshold starts from the environment variable TAMORDDS_LOG_LEVEL (0..5,
 * default 2); 5 silences everything.  Control characters in the message are
 * written as escapes (\n, \e, \x01, ...; a backslash as \\), so every call
 * gives exactly one line.  Write errors on the stream are ignored and never
 * raise SIGPIPE.
 *
 * Values that come from outside (names, paths, texts of a file) go through
 * wlog_value, which keeps a line short whatever the value's length:
 *
 *   wlog_value_t shown;
 *   wlog_write(..., "Invalid domain id(%s)", wlog_value(&shown, text));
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

/* A logged value is cut after this many bytes. */
#define WLOG_VALUE_MAX 256

typedef struct wlog_value {
  char text[WLOG_VALUE_MAX + 48];
} wlog_value_t;

/* value as a log line shows it: unchanged up to WLOG_VALUE_MAX bytes; a
 * longer one cut at a character boundary before that and followed by
 * "...(cut, N bytes)" with its whole length.  Gives buffer's text; a null
 * value shows as empty. */
TAMORDDS_EXPORT const char* wlog_value(wlog_value_t* buffer, const char* value);

#ifdef __cplusplus
}
#endif

#endif
