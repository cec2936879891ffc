#include "yaml_tree.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace tamordds {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Path grammar: steps "/key" (the value of that key in a map) and "[i]"
// (element i of a sequence, decimal digits, from 0).  The empty path names
// the root.  A key runs up to the next '/' or '[' and must not be empty.  A
// malformed path finds nothing, exactly like a path that names nothing.
bool YamlTree::Find(const char* path, uint32_t& found) const {
  if (path == nullptr || root_ == NONE) return false;
  uint32_t current = root_;
  const char* p = path;
  while (*p != '\0') {
    const Node& node = nodes_[current];
    if (*p == '/') {
      const char* key = ++p;
      while (*p != '\0' && *p != '/' && *p != '[') ++p;
      const size_t key_length = static_cast<size_t>(p - key);
      if (key_length == 0 || node.GetKind() != Kind::Map) return false;
      uint32_t value = NONE;
      for (uint32_t pair = 0; pair < node.Size() && value == NONE; ++pair) {
        const Node& entry_key = nodes_[elements_[node.where + 2 * pair]];
        if (entry_key.GetKind() == Kind::Scalar && entry_key.Size() == key_length &&
            std::memcmp(texts_.Get(entry_key.where), key, key_length) == 0)
          value = elements_[node.where + 2 * pair + 1];
      }
      if (value == NONE) return false;
      current = value;
    } else if (*p == '[') {
      ++p;
      if (!IsDigit(*p)) return false;
      size_t index = 0;
      for (; IsDigit(*p); ++p) {
        const size_t digit = static_cast<size_t>(*p - '0');
        if (index > (SIZE_MAX - digit) / 10) return false;
        index = index * 10 + digit;
      }
      if (*p != ']' || node.GetKind() != Kind::Sequence || index >= node.Size()) return false;
      ++p;
      current = elements_[node.where + index];
    } else {
      return false;
    }
  }
  found = current;
  return true;
}

const char* YamlTree::Scalar(const char* path) const {
  uint32_t node = NONE;
  if (!Find(path, node) || nodes_[node].GetKind() != Kind::Scalar) return nullptr;
  return texts_.Get(nodes_[node].where);
}

long YamlTree::SequenceLength(const char* path) const {
  uint32_t node = NONE;
  if (!Find(path, node) || nodes_[node].GetKind() != Kind::Sequence) return -1;
  return static_cast<long>(nodes_[node].Size());
}

uint32_t TextStore::Store(const std::string& text) {
  if (text.size() > SHORT_TEXT) return Append(text);
  Recent& slot = recent_[std::hash<std::string>()(text) % RECENT_SLOTS];
  if (slot.location != UINT32_MAX && slot.size == text.size() &&
      std::memcmp(Get(slot.location), text.data(), text.size()) == 0)
    return slot.location;
  slot = {Append(text), static_cast<uint32_t>(text.size())};
  return slot.location;
}

uint32_t TextStore::Append(const std::string& text) {
  const size_t needed = text.size() + 1;
  if (blocks_.size() >= (size_t{1} << (32 - OFFSET_BITS)) - 1) throw std::length_error("too much YAML text");
  if (needed > BLOCK_SIZE - used_) {
    // A text longer than a block gets a block of its own size; the next
    // short text starts a new block.
    blocks_.push_back(std::make_unique<char[]>(needed > BLOCK_SIZE ? needed : BLOCK_SIZE));
    used_ = 0;
  }
  const auto location = static_cast<uint32_t>(((blocks_.size() - 1) << OFFSET_BITS) | used_);
  std::memcpy(blocks_.back().get() + used_, text.c_str(), needed);
  used_ = needed > BLOCK_SIZE ? BLOCK_SIZE : used_ + needed;
  return location;
}

uint32_t YamlTreeBuilder::KindSize(YamlTree::Kind kind, size_t size) {
  if (size > YamlTree::MAX_SIZE) throw std::length_error("YAML collection or text too large");
  return static_cast<uint32_t>(kind) << YamlTree::SIZE_BITS | static_cast<uint32_t>(size);
}

uint32_t YamlTreeBuilder::Add(YamlTree::Kind kind, YAML::anchor_t anchor) {
  if (tree_.nodes_.size() >= YamlTree::NONE - 1) throw std::length_error("too many YAML nodes");
  const auto id = static_cast<uint32_t>(tree_.nodes_.size());
  tree_.nodes_.emplace_back();
  tree_.nodes_.back().kind_size = KindSize(kind, 0);
  if (anchor != YAML::NullAnchor) {
    if (anchors_.size() <= anchor) anchors_.resize(anchor + 1, YamlTree::NONE);
    anchors_[anchor] = id;
  }
  return id;
}

void YamlTreeBuilder::Attach(uint32_t node) {
  if (open_.empty()) {
    // The document's root; yaml-cpp sends one per document.
    if (tree_.root_ == YamlTree::NONE) tree_.root_ = node;
  } else {
    pending_.push_back(node);
  }
}

void YamlTreeBuilder::OnNull(const YAML::Mark&, YAML::anchor_t anchor) { Attach(Add(YamlTree::Kind::Null, anchor)); }

void YamlTreeBuilder::OnAlias(const YAML::Mark&, YAML::anchor_t anchor) {
  // The parser refuses an alias of an anchor it has not seen.
  if (anchor < anchors_.size() && anchors_[anchor] != YamlTree::NONE) Attach(anchors_[anchor]);
}

void YamlTreeBuilder::OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                               const std::string& value) {
  const uint32_t kind_size = KindSize(YamlTree::Kind::Scalar, value.size());
  const uint32_t node = Add(YamlTree::Kind::Scalar, anchor);
  YamlTree::Node& record = tree_.nodes_[node];
  record.where = tree_.texts_.Store(value);
  record.kind_size = kind_size;
  Attach(node);
}

void YamlTreeBuilder::OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                                      YAML::EmitterStyle::value) {
  Open(YamlTree::Kind::Sequence, anchor);
}

void YamlTreeBuilder::OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                                 YAML::EmitterStyle::value) {
  Open(YamlTree::Kind::Map, anchor);
}

void YamlTreeBuilder::Open(YamlTree::Kind kind, YAML::anchor_t anchor) {
  // Registered at its start, as in its parent's element order and for an
  // alias inside it.
  const uint32_t node = Add(kind, anchor);
  Attach(node);
  open_.push_back({node, pending_.size()});
}

void YamlTreeBuilder::Close() {
  if (open_.empty()) return;
  const OpenCollection collection = open_.back();
  open_.pop_back();
  const size_t count = pending_.size() - collection.first_pending;
  if (tree_.elements_.size() + count >= YamlTree::NONE) throw std::length_error("too many YAML nodes");
  YamlTree::Node& record = tree_.nodes_[collection.node];
  const YamlTree::Kind kind = record.GetKind();
  record.where = static_cast<uint32_t>(tree_.elements_.size());
  record.kind_size = KindSize(kind, kind == YamlTree::Kind::Map ? count / 2 : count);
  tree_.elements_.insert(tree_.elements_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(collection.first_pending),
                         pending_.end());
  pending_.resize(collection.first_pending);
  if (open_.empty()) {
    // The document is complete: the building space goes back at once.
    std::vector<uint32_t>().swap(pending_);
  }
}

}  // namespace tamordds
