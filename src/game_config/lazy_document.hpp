// The configuration while patches and mods change it, without building the whole document. A
// value stays two views of text, its spelling in the file (members in the order written) and
// its wire form, until an operation walks into it; only then is it opened into its members or
// elements, each again two views. The answer is then copied from the wire views, and the parts
// the rules read are read from the file's views. Start-up thread only.
//
// The views point into texts the caller keeps alive: the configuration file, its first wire form,
// and the TextPool. Every view must hold valid JSON that the one-pass reader has accepted (no
// repeated key, no number at the edge of its kind): opening trusts it.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/wire_reading.hpp"
#include "platform/files.hpp"

namespace tarnholm::game_config {

struct LazyContainer;

// Where an unopened value stood in the original document, for the parts the rules read that the
// one-pass reader has already made: a member of the root that is kept (`key`), and an element of
// a root array kept in part (`array`, `position`). Names point into the KeptParts tables.
struct Origin {
  std::string_view key;    // a kept root member: its original key
  std::string_view array;  // a kept root array (element false) or an element of it (element true)
  std::size_t position = 0;
  bool element = false;
};

// Where the one-pass reader met the original root's members and the elements of its arrays
// (json::WireReading::root_members), and the texts its offsets count from: opening the root or
// one of its arrays takes these places instead of scanning both texts again.
struct RecordedLayout {
  const char* text = nullptr;  // the first byte of the text read
  const char* wire = nullptr;  // the first byte of its wire form
  std::span<const json::RootMemberSpans> members;
};

struct LazyNode {
  std::string_view text;  // as written; stale once opened
  std::string_view wire;  // the same value's wire form; stale once opened
  std::unique_ptr<LazyContainer> open;
  Origin origin;                           // meaningful while unopened
  const json::KeptParts* parts = nullptr;  // the original root only: what its members keep
  // While unopened: the original root object (its members), or an array member of it (its
  // `elements`), as recorded by the one-pass reader.
  const RecordedLayout* layout = nullptr;
  const std::vector<json::ValueSpan>* elements = nullptr;
};

struct LazyContainer {
  bool object = false;
  std::vector<std::string> keys;  // objects only: the members' keys, in member order
  std::vector<LazyNode> children;

  // The position of the member `key`, or npos.
  std::size_t find(std::string_view key) const;
};

// Texts made while patching (values from patches, copies of opened values); kept until the
// answer is written.
class TextPool {
 public:
  std::string_view keep(std::string text);

 private:
  std::deque<std::string> texts_;
};

// The mapped file the original texts point into, whose pages its reader let go: while one of
// these lives, the lazy form reads those texts from the file (a system call) instead of through
// the mapping, where each read would bring back the 64 KiB around it and keep them, a costly
// fault each; a value it opens is first copied into `pool`. One at a time; `file` and `pool`
// must outlive it.
class FileReadBack {
 public:
  FileReadBack(const platform::FileText& file, TextPool& pool);
  ~FileReadBack();
  FileReadBack(const FileReadBack&) = delete;
  FileReadBack& operator=(const FileReadBack&) = delete;
};

// The whole document as read: `text` as written and `wire` its wire form without the line feed.
// Opening it gives its kept members (by `parts`) an Origin. `layout`, when given, is what the
// one-pass reader recorded of these same two texts (its offsets count from text.data() and
// wire.data()). The root keeps pointers to `parts` and `layout`, so they must outlive it: a
// temporary is refused at compile time.
LazyNode original_root(std::string_view text, std::string_view wire, const json::KeptParts& parts,
                       const RecordedLayout* layout = nullptr);
LazyNode original_root(std::string_view text, std::string_view wire, const json::KeptParts&& parts,
                       const RecordedLayout* layout = nullptr) = delete;

// Opens `node` when it is an object or array; a scalar stays as it is. Returns node.open.
LazyContainer* open_node(LazyNode& node);

bool is_container(const LazyNode& node);

// A value from a patch. Throws json::NonFiniteNumber for a value that has no wire form.
LazyNode node_of_value(const boost::json::value& value, TextPool& pool);

// A copy that shares what it can: an unopened node is two views; an opened one is written out.
LazyNode clone_node(const LazyNode& node, TextPool& pool);

// The length of the node's wire form.
std::size_t node_wire_size(const LazyNode& node);

// The node as a document (members in the order written).
boost::json::value node_value(const LazyNode& node, boost::json::storage_ptr storage = {});

// The member `key` of an object node as a document, the node left unopened; nullopt when the
// node is no object or has no such member. Read from the wire form where it can be, whose
// pages are in memory anyway while the file's may have gone: the same value, since the wire
// form spells every number so that it reads back as the same number of the same kind, but an
// object inside it comes with its members sorted by key.
std::optional<boost::json::value> member_value(const LazyNode& node, std::string_view key);

// Appends the node's wire form to `out`, which must have room for node_wire_size(node) bytes;
// returns the end.
char* write_node_wire(const LazyNode& node, char* out);

// The same, telling `copied` of each unopened node's wire form right after copying it.
char* write_node_wire(const LazyNode& node, char* out,
                      const std::function<void(std::string_view)>& copied);

// The unopened nodes' wire forms in the order write_node_wire copies them: where the writer
// will read, for a caller that lets the pages it has read for the last time go.
void list_copied_wire(const LazyNode& node, const std::function<void(std::string_view)>& copied);

// Appends the node as written (members in order, blanks left out) to `out`.
void write_node_text(const LazyNode& node, std::string& out);

}  // namespace tarnholm::game_config
