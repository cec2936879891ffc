#include "xgetopt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

int x_optind = 1;
int x_opterr = 1;
int x_optopt = 0;
char* x_optarg = nullptr;

namespace {

bool IsOptionWord(const char* word) { return word[0] == '-'; }

__attribute__((format(printf, 1, 2))) void Complain(const char* format, ...) {
  if (x_opterr == 0) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

bool LaterOptionWord(int argc, char** argv) {
  for (int i = x_optind + 1; i < argc; ++i)
    if (IsOptionWord(argv[i])) return true;
  return false;
}

// The word at x_optind goes to the end of the vector; the words behind it
// move up one place.
void MoveToEnd(int argc, char** argv) {
  std::rotate(argv + x_optind, argv + x_optind + 1, argv + argc);
}

// The words this call moved to the end come back in front of the words that
// stood between x_optind and them, so that every non-option word ends up
// behind the options, in its original order, starting at x_optind.
void CloseRotation(int argc, char** argv, int moved) {
  std::rotate(argv + x_optind, argv + argc - moved, argv + argc);
}

int ShortOption(int argc, char** argv, const char* optstring, bool colon_mode, int moved) {
  char* word = argv[x_optind];
  // One option character per word: the characters after it are never read
  // as further options, only tested for presence or taken as its argument.
  const int c = static_cast<unsigned char>(word[1]);
  const char* entry = std::strchr(optstring, c);
  if (entry == nullptr) {
    x_optopt = c;
    Complain("%s: invalid option -- %c\n", argv[0], c);
    return '?';
  }
  if (entry[1] != ':') {
    x_optarg = nullptr;
    if (word[2] == '\0') ++x_optind;
    return c;
  }
  if (word[2] != '\0') {
    x_optarg = word + 2;
    ++x_optind;
    return c;
  }
  // The words this call moved behind the option are non-option words, never
  // its argument.
  if (x_optind + 1 < argc - moved) {
    x_optarg = argv[x_optind + 1];
    x_optind += 2;
    return c;
  }
  x_optopt = c;
  Complain("%s: option requires an argument -- %c\n", argv[0], c);
  // Only the option word is consumed: there is no argument word to step
  // over, and the words this call moved behind it stay operands at x_optind.
  ++x_optind;
  return colon_mode ? ':' : '?';
}

int LongOption(int argc, char** argv, const x_option* longopts, int* longindex, int moved) {
  char* text = argv[x_optind] + 2;
  char* equals = std::strchr(text, '=');
  const std::string_view name(text, equals != nullptr ? static_cast<size_t>(equals - text) : std::strlen(text));

  // Exact names only: an abbreviation is an unknown option.
  int found = -1;
  for (int i = 0; longopts[i].name != nullptr; ++i) {
    if (name != longopts[i].name) continue;
    if (found >= 0) {
      Complain("ambiguous option: %s\n", text);
      return '?';
    }
    found = i;
  }
  if (found < 0) {
    Complain("no such a option: %s\n", text);
    return '?';
  }

  const x_option& option = longopts[found];
  if (option.has_arg == 0) {
    x_optarg = nullptr;
    if (equals != nullptr) {
      Complain("no argument for %s\n", option.name);
      return '?';
    }
    ++x_optind;
  } else if (option.has_arg == 1) {
    if (equals != nullptr) {
      x_optarg = equals + 1;
      ++x_optind;
    } else if (x_optind + 1 < argc - moved) {
      x_optarg = argv[x_optind + 1];
      x_optind += 2;
    } else {
      // As in the short form: never take a word this call moved behind the
      // option, nor the vector's terminating null, as the argument; only the
      // option word is consumed.
      Complain("missing argument for %s\n", option.name);
      ++x_optind;
      return '?';
    }
  } else {
    // Not an argument kind this parser knows: the option comes back without
    // an argument, and its word is consumed so that a caller moves on.
    ++x_optind;
  }

  if (longindex != nullptr) *longindex = found;
  if (option.flag != nullptr) {
    *option.flag = option.val;
    return 0;
  }
  return option.val;
}

}  // namespace

static int _getopt_(int argc, char** argv, const char* optstring, const x_option* longopts, int* longindex) {
  const char mode = (optstring[0] == '+' || optstring[0] == '-') ? optstring[0] : '\0';
  const bool colon_mode = optstring[0] == ':' || (mode != '\0' && optstring[1] == ':');
  int moved = 0;  // words this call moved to the end of the vector

  if (x_optind >= argc) {
    x_optarg = nullptr;
    return -1;
  }

  for (;;) {
    char* word = argv[x_optind];
    if (word[0] == '\0') {
      if (++x_optind < argc - moved) continue;
      x_optarg = nullptr;
      return -1;
    }

    if (!IsOptionWord(word)) {
      if (mode == '+') return -1;
      if (mode == '-') {
        x_optarg = word;
        ++x_optind;
        return 1;
      }
      do {
        if (!LaterOptionWord(argc, argv)) {
          CloseRotation(argc, argv, moved);
          return -1;
        }
        MoveToEnd(argc, argv);
        ++moved;
        word = argv[x_optind];
      } while (!IsOptionWord(word));
    }

    if (std::strcmp(word, "--") == 0) {
      ++x_optind;
      CloseRotation(argc, argv, moved);
      return -1;
    }

    if (longopts != nullptr && word[1] == '-') return LongOption(argc, argv, longopts, longindex, moved);

    if (word[1] == '\0') {  // a lone "-" is skipped like an empty word
      if (++x_optind < argc - moved) continue;
      x_optarg = nullptr;
      return -1;
    }
    return ShortOption(argc, argv, optstring, colon_mode, moved);
  }
}

int x_getopt_long(int argc, char** argv, const char* optstring, const x_option* longopts, int* longindex) {
  return _getopt_(argc, argv, optstring, longopts, longindex);
}

int x_getopt(int argc, char** argv, const char* optstring) {
  return _getopt_(argc, argv, optstring, nullptr, nullptr);
}
