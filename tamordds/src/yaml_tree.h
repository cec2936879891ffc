// A parsed YAML document kept small: one 8-byte record per node, the
// elements of each collection side by side in one table, and scalar texts in
// large blocks, short texts that repeat (keys, "reliable") stored once.
// yaml-cpp's own node tree costs hundreds of bytes per node (about 1 GB for
// 100 000 rules); this one about 15.
//
// The tree is built from yaml-cpp's parser events (YamlTreeBuilder), which
// are the same events yaml-cpp builds its own tree from, so what a lookup
// finds is what a yaml-cpp node would hold: aliases point at their anchored
// node, a map keeps every key in file order (a repeated key's first value is
// the one found), YAML nulls ("~", "null", an empty value) have no text, and
// tags are ignored.
#pragma once

#include <yaml-cpp/eventhandler.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tamordds {

// Scalar texts, NUL-terminated, in blocks that never move; a text is named
// by a 32-bit location (block number and offset).
class TextStore {
 public:
  uint32_t Store(const std::string& text);
  const char* Get(uint32_t location) const {
    return blocks_[location >> OFFSET_BITS].get() + (location & OFFSET_MASK);
  }

 private:
  static constexpr unsigned OFFSET_BITS = 20;
  static constexpr uint32_t OFFSET_MASK = (1u << OFFSET_BITS) - 1;
  static constexpr size_t BLOCK_SIZE = size_t{1} << OFFSET_BITS;
  static constexpr size_t SHORT_TEXT = 24;
  static constexpr size_t RECENT_SLOTS = 4096;

  uint32_t Append(const std::string& text);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = BLOCK_SIZE;  // in the last block; full until there is one
  // Where a short text with this hash went last time: a repeat is stored once.
  struct Recent {
    uint32_t location;
    uint32_t size;
  };
  std::vector<Recent> recent_ = std::vector<Recent>(RECENT_SLOTS, Recent{UINT32_MAX, 0});
};

class YamlTree {
 public:
  YamlTree() = default;
  YamlTree(const YamlTree&) = delete;
  YamlTree& operator=(const YamlTree&) = delete;

  // Text of the scalar at path (NUL-terminated, owned by the tree, stable
  // while it lives); null when path is malformed or names no scalar.
  const char* Scalar(const char* path) const;
  // Element count of the sequence at path, or -1.
  long SequenceLength(const char* path) const;

 private:
  friend class YamlTreeBuilder;

  enum class Kind : uint32_t { Null, Scalar, Sequence, Map };
  static constexpr unsigned SIZE_BITS = 30;
  static constexpr uint32_t MAX_SIZE = (1u << SIZE_BITS) - 1;
  struct Node {
    // Scalar: the text's location in texts_; Sequence, Map: index of the
    // first element in elements_.
    uint32_t where = 0;
    // The kind in the top two bits; below, for a scalar its text length,
    // for a sequence its element count, for a map its key-value pairs.
    uint32_t kind_size = 0;

    Kind GetKind() const { return static_cast<Kind>(kind_size >> SIZE_BITS); }
    uint32_t Size() const { return kind_size & MAX_SIZE; }
  };
  static constexpr uint32_t NONE = UINT32_MAX;

  bool Find(const char* path, uint32_t& found) const;

  // Deques grow without moving what they hold, so building never needs the
  // old and the new copy of a large table at once.
  std::deque<Node> nodes_;
  std::deque<uint32_t> elements_;  // sequences: elements; maps: key, value, key, value, ...
  TextStore texts_;
  uint32_t root_ = NONE;  // NONE for an empty document
};

// Fills a tree from the events of one document.  Throws std::length_error
// past 2^32 - 2 nodes, 2^30 - 1 elements in one collection or bytes in one
// text, or 4 GiB of text.
class YamlTreeBuilder : public YAML::EventHandler {
 public:
  explicit YamlTreeBuilder(YamlTree& tree) : tree_(tree) {}

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override;
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override;
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override;
  void OnSequenceStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value style) override;
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value style) override;
  void OnMapEnd() override { Close(); }

 private:
  uint32_t Add(YamlTree::Kind kind, YAML::anchor_t anchor);
  static uint32_t KindSize(YamlTree::Kind kind, size_t size);
  void Attach(uint32_t node);
  void Open(YamlTree::Kind kind, YAML::anchor_t anchor);
  void Close();

  struct OpenCollection {
    uint32_t node;
    size_t first_pending;
  };

  YamlTree& tree_;
  std::vector<OpenCollection> open_;
  // Elements of the open collections, innermost last; a collection's run
  // moves to the tree's table when it closes.
  std::vector<uint32_t> pending_;
  std::vector<uint32_t> anchors_;  // node of each anchor id (ids count from 1)
};

}  // namespace tamordds
