// velmora's own command-line option parser, shaped like getopt_long: short
// options after one dash, long options after two, non-option words moved
// behind the options, one result per call.  It differs on purpose: long names
// must match exactly, a word holds one option character only, and the
// messages and the reordering are its own.
//
// Not reentrant: the state is the four variables below and the order of the
// argument vector.
#pragma once

// One long option; a table of them ends with an entry whose name is null.
struct x_option {
  const char* name;  // without the two dashes
  int has_arg;       // 0: takes no argument; 1: requires one
  int* flag;         // null: the call returns val; else *flag = val and the call returns 0
  int val;
};

extern int x_optind;    // index of the next word to examine (starts at 1)
extern int x_opterr;    // nonzero: messages go to stderr; zero: nothing is printed
extern int x_optopt;    // option character of the last short-option error
extern char* x_optarg;  // argument of the option just returned; the word for result 1

// Results: an option character (or a long option's val), 0 for a long option
// with a flag, 1 for a non-option word in '-' mode, '?' for an error, ':' for a
// missing short-option argument when optstring asks for it, -1 at the end.
// After an unknown option character, a long-option error, or an option
// character that is followed by more characters in its word, x_optind stays
// on that word and a further call gives the same result.  A missing argument,
// short or long, consumes the option word alone: the vector's end and the
// words that the call moved behind the option are never taken as arguments.
int x_getopt_long(int argc, char** argv, const char* optstring, const x_option* longopts, int* longindex);

// x_getopt_long without long options.
int x_getopt(int argc, char** argv, const char* optstring);
