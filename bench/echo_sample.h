/* The benchmark peers' sample: a sequence number and a zeroed payload. */
#ifndef VELMORA_BENCH_ECHO_SAMPLE_H
#define VELMORA_BENCH_ECHO_SAMPLE_H

#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#include "pingpong.h"

/* False when the payload cannot be had; free it with free(sample->payload._buffer). */
static inline bool echo_sample_init(velmora_bench_Echo *sample, size_t payload_size) {
  unsigned char *payload = calloc(payload_size + 1, 1); /* + 1: never a zero-byte allocation */
  *sample = (velmora_bench_Echo){.seq = 0,
                                 .payload = {._maximum = (uint32_t)payload_size,
                                             ._length = (uint32_t)payload_size,
                                             ._buffer = payload,
                                             ._release = false}};
  return payload != NULL;
}

#endif
