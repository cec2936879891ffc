// YAML reader: the file is parsed once into a yaml-cpp tree; lookups walk
// that tree along a path and never change it.
//
// Path grammar: a path is a sequence of steps, each either "/key" (the value
// of that key in a map) or "[i]" (element i of a sequence, decimal digits,
// from 0).  The empty path names the document's root.  A key runs up to the
// next '/' or '[' and must not be empty, so keys holding those characters
// cannot be named.  A malformed path (null, empty key, "[" without digits or
// without "]", an index beyond the size type, any other character where a
// step should start) finds nothing: yconfig_get gives null and
// yconfig_length -1, exactly as for a path that names nothing.
//
// Only scalars have text: a map, a sequence or a YAML null (an empty value,
// "~", "null") where a scalar is expected gives null.
//
// A handle serves one thread at a time: lookups fill its cache of texts.
//
// The file must be UTF-8 text (what the rule-file writer produces); binary
// data is refused before yaml-cpp sees it, since yaml-cpp would happily read
// many byte soups as one long plain scalar.

#include <tamordds/yconfig.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <climits>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

struct yconfig {
  YAML::Node root;
  // Texts handed out, by path.  Elements of an unordered_map never move, so
  // every pointer given out stays valid until the handle is destroyed, and a
  // repeated lookup gives the same pointer.
  std::unordered_map<std::string, std::string> texts;
};

namespace {

bool ReadWholeFile(const char* path, std::string& content) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;  // e.g. EISDIR for a directory
      break;
    }
  }
  close(fd);
  return ok;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is malformed
// (truncated, overlong, a surrogate or beyond U+10FFFF).
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned char min_second = 0x80, max_second = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) min_second = 0xA0;
    if (lead == 0xED) max_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  if (byte(i + 1) < min_second || byte(i + 1) > max_second) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Valid UTF-8 without the control characters that YAML does not allow in a
// stream (everything below 0x20 but tab, line feed and carriage return, and
// DEL).
bool IsYamlText(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
    const size_t length = Utf8SequenceLength(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Follows path from root; false when the path is malformed or names nothing.
bool FindNode(const YAML::Node& root, const char* path, YAML::Node& found) {
  if (path == nullptr) return false;
  YAML::Node current = root;
  const char* p = path;
  while (*p != '\0') {
    if (*p == '/') {
      const char* key = ++p;
      while (*p != '\0' && *p != '/' && *p != '[') ++p;
      const size_t key_length = static_cast<size_t>(p - key);
      if (key_length == 0 || !current.IsMap()) return false;
      YAML::Node value;
      bool matched = false;
      for (const auto& entry : current) {
        const YAML::Node& entry_key = entry.first;
        if (entry_key.IsScalar() && entry_key.Scalar().size() == key_length &&
            entry_key.Scalar().compare(0, key_length, key, key_length) == 0) {
          value.reset(entry.second);
          matched = true;
          break;
        }
      }
      if (!matched) return false;
      current.reset(value);
    } else if (*p == '[') {
      ++p;
      if (!IsDigit(*p)) return false;
      size_t index = 0;
      for (; IsDigit(*p); ++p) {
        const size_t digit = static_cast<size_t>(*p - '0');
        if (index > (static_cast<size_t>(-1) - digit) / 10) return false;
        index = index * 10 + digit;
      }
      if (*p != ']' || !current.IsSequence() || index >= current.size()) return false;
      ++p;
      // Indexing a const node is a direct element access and never turns the
      // sequence into a map, as the non-const operator would.
      const YAML::Node& sequence = current;
      current.reset(sequence[index]);
    } else {
      return false;
    }
  }
  found.reset(current);
  return true;
}

}  // namespace

extern "C" {

yconfig_t* yconfig_create(const char* path) {
  if (path == nullptr) return nullptr;
  try {
    std::string content;
    if (!ReadWholeFile(path, content) || !IsYamlText(content)) return nullptr;
    YAML::Node root = YAML::Load(content);
    return new yconfig{std::move(root), {}};
  } catch (...) {
    // Parse errors, nesting too deep, memory: none may cross the C interface.
    return nullptr;
  }
}

int yconfig_length(yconfig_t* handle, const char* path) {
  if (handle == nullptr) return -1;
  try {
    YAML::Node node;
    if (!FindNode(handle->root, path, node) || !node.IsSequence()) return -1;
    const size_t size = node.size();
    return size > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(size);
  } catch (...) {
    return -1;
  }
}

const char* yconfig_get(yconfig_t* handle, const char* path) {
  if (handle == nullptr || path == nullptr) return nullptr;
  try {
    const auto cached = handle->texts.find(path);
    if (cached != handle->texts.end()) return cached->second.c_str();
    YAML::Node node;
    if (!FindNode(handle->root, path, node) || !node.IsScalar()) return nullptr;
    return handle->texts.emplace(path, node.Scalar()).first->second.c_str();
  } catch (...) {
    return nullptr;
  }
}

void yconfig_destroy(yconfig_t* handle) { delete handle; }

}  // extern "C"
