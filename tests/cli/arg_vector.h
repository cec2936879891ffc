// An argument vector laid out like the one a program gets, each word in a
// heap block of exactly its own size, so that AddressSanitizer catches a
// parser that reads past the end of a word or of the vector.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class ArgVector {
 public:
  explicit ArgVector(const std::vector<std::string>& words) : argc_(static_cast<int>(words.size())) {
    argv_ = static_cast<char**>(std::malloc(sizeof(char*) * (words.size() + 1)));
    for (size_t i = 0; i < words.size(); ++i) {
      argv_[i] = static_cast<char*>(std::malloc(words[i].size() + 1));
      std::memcpy(argv_[i], words[i].c_str(), words[i].size() + 1);
      owned_.push_back(argv_[i]);
    }
    argv_[words.size()] = nullptr;
  }
  ~ArgVector() {
    for (char* word : owned_) std::free(word);
    std::free(argv_);
  }
  ArgVector(const ArgVector&) = delete;
  ArgVector& operator=(const ArgVector&) = delete;

  int argc() const { return argc_; }
  char** argv() const { return argv_; }

  // The words in their current order (the parser reorders the pointers).
  std::vector<std::string> Words() const {
    std::vector<std::string> words;
    for (int i = 0; i < argc_; ++i) words.emplace_back(argv_[i]);
    return words;
  }

  // The word that p points into (its start or a later character), or -1.
  int OwnerOf(const char* p) const {
    for (int i = 0; i < argc_; ++i) {
      const char* word = argv_[i];
      if (p >= word && p <= word + std::strlen(word)) return i;
    }
    return -1;
  }

  // True when the vector holds exactly the words it was made with, in any
  // order, and still ends with its null pointer.
  bool IsPermutationOfOriginal() const {
    if (argv_[argc_] != nullptr) return false;
    std::vector<char*> now(argv_, argv_ + argc_);
    std::vector<char*> before = owned_;
    std::sort(now.begin(), now.end());
    std::sort(before.begin(), before.end());
    return now == before;
  }

 private:
  int argc_;
  char** argv_;
  std::vector<char*> owned_;
};
