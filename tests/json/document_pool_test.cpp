#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#ifdef TARNHOLM_LEAK_CHECKED
#include <sanitizer/common_interface_defs.h>
#endif

#include "json/address_checker.hpp"
#include "json/arena.hpp"
#include "json/json_text.hpp"

namespace tarnholm::json {
namespace {

// A save's shape, laid out as the store writes saves (4 blanks of indent, an element a line): a map
// of `entries` item entries, gifts and a few named members.
std::string save_text(int entries) {
  std::string items;
  for (int i = 0; i < entries; ++i) {
    const int fields[] = {100 + i % 300, i % 97, i % 89, 0, 1355000000, i % 5};
    items += i > 0 ? ",\n                [" : "\n                [";
    for (std::size_t f = 0; f < std::size(fields); ++f) {
      items += (f > 0 ? ",\n                    " : "\n                    ") +
               std::to_string(fields[f]);
    }
    items += "\n                ]";
  }
  return "{\n    \"version\": \"0.04a\",\n    \"playerInfo\": {\n        \"pid\": \"100000001\",\n"
         "        \"name\": \"A long enough player name\"\n    },\n    \"maps\": [\n        {\n"
         "            \"stone\": 5,\n            \"food\": 2.5,\n            \"items\": [" +
         items +
         "\n            ]\n        }\n    ],\n    \"privateState\": {\n        \"gifts\": [0, 1, "
         "2, 3],\n"
         "        \"timeStampTakeCare\": -1\n    }\n}";
}

// Equality without Boost's own, which copies every member of an object it compares (into the
// document's storage, which would make the pool look larger than the document).
std::string text_of(const boost::json::value& v) { return boost::json::serialize(v); }

boost::json::array& items_of(boost::json::value& save) {
  return save.at("maps").at(0).at("items").as_array();
}

TEST(DocumentPool, ParsesTheSameDocumentWithinItsText) {
  struct Case {
    const char* name;
    int entries;
    bool sized_for_text;  // false: a pool sized for nothing, whose blocks all come from the heap
  };
  const Case cases[] = {
      {"empty map", 0, true},        {"one entry", 1, true},        {"fifty entries", 50, true},
      {"2,000 entries", 2000, true}, {"unsized pool", 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = save_text(c.entries);
    DocumentPool pool(c.sized_for_text ? text.size() : 0);
    boost::json::value parsed = parse_json(text, pool.storage(), NumberRange::finite);
    const std::size_t before = pool.bytes_held();
    pool.give_back_unused();
    EXPECT_EQ(text_of(parsed), text_of(parse_json(text)));
    EXPECT_EQ(parsed.storage().get(), pool.storage().get());
    EXPECT_EQ(items_of(parsed).storage().get(), pool.storage().get());
    EXPECT_LE(pool.bytes_held(), before);
    if (c.sized_for_text && c.entries >= 2000) {
      // The parse fits the region taken for it, and what it left is given back.
      EXPECT_LT(pool.bytes_held(), text.size() * 9 / 10);
      EXPECT_GT(pool.bytes_held(), text.size() / 2);
    }
  }
}

TEST(DocumentPool, ChangesMadeOverAndOverTakeNoMoreMemory) {
  const std::string text = save_text(2000);
  DocumentPool pool(text.size());
  boost::json::value save = parse_json(text, pool.storage(), NumberRange::finite);
  pool.give_back_unused();
  auto one_batch = [&save](int round) {
    auto& items = items_of(save);
    for (int i = 0; i < 100; ++i) {
      items.push_back(boost::json::array{7, i, round, 0, 1355000000 + i, 1});
    }
    auto& state = save.at("privateState").as_object();
    state["a_member_added_by_a_batch"] = std::string(64, static_cast<char>('a' + round % 26));
    state["visitors"] = boost::json::array{"one long visitor name", "another long one", round};
    for (int i = 0; i < 100; ++i) items.erase(items.end() - 1);
  };
  one_batch(0);
  const std::size_t after_first = pool.bytes_held();
  for (int round = 1; round < 2000; ++round) one_batch(round);
  EXPECT_EQ(pool.bytes_held(), after_first);
  EXPECT_EQ(items_of(save).size(), 2000u);
  boost::json::value unchanged = parse_json(text);
  EXPECT_EQ(text_of(items_of(save)), text_of(items_of(unchanged)));
}

TEST(DocumentPool, BlocksOfEverySizeAndAlignment) {
  struct Case {
    std::size_t bytes;
    std::size_t align;
  };
  const Case cases[] = {{0, 1},     {1, 1},    {15, 8},    {16, 16},    {17, 8},      {64, 32},
                        {1024, 16}, {1025, 8}, {4096, 64}, {65536, 16}, {1 << 20, 16}};
  DocumentPool owner(8192);
  const boost::json::storage_ptr& pool = owner.storage();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes aligned to " + std::to_string(c.align));
    void* block = pool->allocate(c.bytes, c.align);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % c.align, 0u);
    std::memset(block, 0xA5, c.bytes);
    pool->deallocate(block, c.bytes, c.align);
    void* again = pool->allocate(c.bytes, c.align);
    if (c.bytes <= 1024 && c.align <= 16) {
      EXPECT_EQ(again, block) << "a block given back is the next one of its size";
    }
    pool->deallocate(again, c.bytes, c.align);
  }
}

// Live blocks never overlap, however sizes mix and blocks come and go: each holds its own byte.
TEST(DocumentPool, LiveBlocksKeepTheirBytes) {
  struct Block {
    unsigned char* at;
    std::size_t bytes;
    unsigned char mark;
  };
  DocumentPool owner(20000);
  const boost::json::storage_ptr& pool = owner.storage();
  std::vector<Block> live;
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  auto check_all = [&live] {
    for (const Block& b : live) {
      for (std::size_t i = 0; i < b.bytes; ++i) ASSERT_EQ(b.at[i], b.mark);
    }
  };
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 200; ++i) {
      const std::size_t bytes = next() % 7 == 0 ? 1000 + next() % 3000 : 1 + next() % 300;
      auto* at = static_cast<unsigned char*>(pool->allocate(bytes, 8));
      const auto mark = static_cast<unsigned char>(next());
      std::memset(at, mark, bytes);
      live.push_back({at, bytes, mark});
    }
    check_all();
    for (std::size_t i = 0; i < live.size();) {
      if (next() % 2 == 0) {
        pool->deallocate(live[i].at, live[i].bytes, 8);
        live[i] = live.back();
        live.pop_back();
      } else {
        ++i;
      }
    }
  }
  check_all();
  for (const Block& b : live) pool->deallocate(b.at, b.bytes, 8);
}

// The handle may go once the document is parsed: the document keeps its pool.
TEST(DocumentPool, TheDocumentOutlivesTheHandle) {
  const std::string text = save_text(300);
  boost::json::value save = [&text] {
    DocumentPool pool(text.size());
    boost::json::value parsed = parse_json(text, pool.storage(), NumberRange::finite);
    pool.give_back_unused();
    return parsed;
  }();
  const boost::json::memory_resource* kept = save.storage().get();
  items_of(save).push_back(boost::json::array{1, 2, 3});
  items_of(save).erase(items_of(save).begin());
  boost::json::value expected = parse_json(text);
  items_of(expected).push_back(boost::json::array{1, 2, 3});
  items_of(expected).erase(items_of(expected).begin());
  EXPECT_EQ(text_of(save), text_of(expected));
  EXPECT_EQ(items_of(save).storage().get(), kept) << "the document moved out of its pool";
  EXPECT_NE(kept, boost::json::storage_ptr().get());
}

// A string too long for the pool's own blocks lives on the heap, and only the document, inside the
// pool's mapped region, points to it: the leak checker must see that pointer, or a server that
// keeps its saves to the end (the fuzzed HTTP server does) is reported as leaking them.
TEST(DocumentPool, HeapBlocksThatOnlyAPooledDocumentHoldsAreNotLeaks) {
#ifndef TARNHOLM_LEAK_CHECKED
  GTEST_SKIP() << "only the sanitizer build has a leak checker";
#else
  const std::string text = "{\"name\": \"" + std::string(5000, 'x') + "\", \"n\": [1, 2]}";
  for (const bool shrunk : {false, true}) {
    SCOPED_TRACE(shrunk ? "after giving back the unused end" : "as parsed");
    DocumentPool pool(text.size());
    boost::json::value doc = parse_json(text, pool.storage(), NumberRange::finite);
    if (shrunk) pool.give_back_unused();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    EXPECT_EQ(doc.at("name").as_string().size(), 5000u);
  }
#endif
}

// AddressSanitizer sees inside every arena: a write past a block (inside the step it was carved
// in), into a freed block, or into a block of a use that is over ends the program with its report,
// as it would in the heap.
TEST(ArenaDeathTest, WritesOutsideTheBlocksHandedOutAreReported) {
#ifndef TARNHOLM_LEAK_CHECKED
  GTEST_SKIP() << "only the sanitizer build has AddressSanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Write = void (*)();
  struct Case {
    const char* what;
    Write write;
  } cases[] = {
      {"one past a pooled block",
       [] {
         DocumentPool pool(4096);
         auto* block = static_cast<volatile char*>(pool.storage()->allocate(20, 4));
         block[20] = 1;
       }},
      {"into a freed pooled block",
       [] {
         DocumentPool pool(4096);
         void* block = pool.storage()->allocate(40, 8);
         pool.storage()->deallocate(block, 40, 8);
         static_cast<volatile char*>(block)[9] = 1;
       }},
      {"one past a pooled block carved from a heap chunk",
       [] {
         DocumentPool pool(0);
         auto* block = static_cast<volatile char*>(pool.storage()->allocate(100, 8));
         block[100] = 1;
       }},
      {"one past a block of the configuration's arena",
       [] {
         const boost::json::storage_ptr arena = make_document_arena(1 << 20);
         auto* block = static_cast<volatile char*>(arena->allocate(24, 8));
         block[24] = 1;
       }},
      {"one past a block of a reusable arena",
       [] {
         ReusableArena arena;
         arena.begin_use()->allocate(4096, 8);  // spills: the region is made on the next use
         auto* block = static_cast<volatile char*>(arena.begin_use()->allocate(24, 8));
         block[24] = 1;
       }},
      {"into a reusable arena's block of the use before",
       [] {
         ReusableArena arena;
         arena.begin_use()->allocate(4096, 8);
         auto* block = static_cast<volatile char*>(arena.begin_use()->allocate(24, 8));
         arena.begin_use();
         block[0] = 1;
       }},
  };
  for (const Case& c : cases) {
    // The report goes to the stream the death test reads, whatever log_path the run sets.
    EXPECT_DEATH(
        {
          __sanitizer_set_report_fd(reinterpret_cast<void*>(2));
          c.write();
        },
        "use-after-poison")
        << c.what;
  }
#endif
}

}  // namespace
}  // namespace tarnholm::json
