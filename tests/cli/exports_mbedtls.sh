#!/bin/sh
# Every global symbol that the mbed TLS archives define must stand in the
# program's dynamic symbol table, where the shared libraries it loads can
# bind to it.
# Usage: exports_mbedtls.sh PROGRAM ARCHIVE...
set -eu
program=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

nm --defined-only --extern-only "$@" 2>/dev/null | awk 'NF == 3 { print $3 }' | sort -u > "$tmp/defined"
nm -D --defined-only "$program" | awk 'NF == 3 { print $3 }' | sort -u > "$tmp/exported"

defined=$(wc -l < "$tmp/defined")
if [ "$defined" -eq 0 ]; then
  echo "no global symbols found in $*"
  exit 1
fi
missing=$(comm -23 "$tmp/defined" "$tmp/exported")
if [ -n "$missing" ]; then
  echo "$program does not export these mbed TLS symbols:"
  echo "$missing"
  exit 1
fi
echo "$program exports all $defined global symbols of $*"
