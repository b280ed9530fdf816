// The parts that bound the figures of bench/limits.py, timed in-process on the same data:
// parsing the configuration and the saves (start-up), and writing a save and taking its
// rollback copy (a batch). Median of several repetitions each.
//
//   build-bench/bench_parts bench/data/large bench/data/batch_20000/saves/bench-save-00.save.json
//       [bench/data/large_modded]  (one line)
//
// With the modded set, also the whole configuration stage, plain and modded, each way.
//
// Build with -DTARNHOLM_BENCH=ON (target bench_parts).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game_config/config_loading.hpp"
#include "game_config/get_game_config.hpp"
#include "json/arena.hpp"
#include "json/json_text.hpp"
#include "json/wire_reading.hpp"
#include "json/writers.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using tarnholm::json::parse_json;
using tarnholm::json::read_text_file;

using tarnholm::bench::median_ms;

// Divides decimal megabytes by seconds: 50,000,000 bytes in 100 ms is 50 / 0.1, printed as 500
// MB/s. The memory lines further down use MiB (1,048,576 bytes) instead, so the two units do not
// compare directly.
void report(const char* what, double ms, std::size_t bytes) {
  std::printf("%-44s %8.2f ms  %7.0f MB/s\n", what, ms, bytes / 1e6 / (ms / 1e3));
}

// Resident memory of this process, taken from the kernel's VmRSS line, which is in KiB. Gives 0
// when the file cannot be opened or has no such line, so callers subtract two readings without
// checking for failure.
double rss_mib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
  }
  if (status) std::fclose(status);
  return kib / 1024.0;
}

// Puts the temporary in the target's own folder, so that the rename stays within one file system.
// A short write counts as a failure like any other and ends the program with status 1, so no
// figure is printed for an incomplete write.
void write_fsync_rename(const fs::path& folder, std::string_view text) {
  const auto temporary = folder / ".parts.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      ::fsync(fd) != 0 || ::close(fd) != 0) {
    std::perror("write");
    std::exit(1);
  }
  // From the second repetition on this replaces the file the run before left.
  fs::rename(temporary, folder / "parts.out");
}

// The configuration stage as start-up runs it, its console lines thrown away.
void time_config_stage(const char* what, const fs::path& data,
                       tarnholm::game_config::ConfigWay way) {
  const tarnholm::game_config::ConfigPaths paths{data / "config", data / "config" / "patch",
                                                 data / "mods"};
  // Text still buffered must go out while descriptor 1 is the real console; after the dup2 it
  // would land in /dev/null.
  std::fflush(stdout);
  // Keeps the real console open under a second descriptor, the only way back to it once 1 is
  // redirected.
  const int console = ::dup(1);
  const int nowhere = ::open("/dev/null", O_WRONLY);
  ::dup2(nowhere, 1);
  const double ms = median_ms(9, [&] { tarnholm::game_config::load_game_config(paths, way); });
  // The loader's lines still in the buffer must be flushed before descriptor 1 is restored, or
  // they would appear among the figures.
  std::fflush(stdout);
  ::dup2(console, 1);
  ::close(console);
  ::close(nowhere);
  // The rate counts the main configuration file alone, not patches or mods, so compare plain and
  // modded by their milliseconds.
  report(what, ms, fs::file_size(paths.config_dir / "game_config_20120826.json"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s DATA_DIR BIG_SAVE [MODDED_DATA_DIR]\n", argv[0]);
    return 2;
  }
  if (argc == 4) {
    using tarnholm::game_config::ConfigWay;
    time_config_stage("configuration stage, plain", argv[1], ConfigWay::fastest);
    time_config_stage("configuration stage, plain, full document", argv[1],
                      ConfigWay::full_document);
    time_config_stage("configuration stage, modded", argv[3], ConfigWay::fastest);
    time_config_stage("configuration stage, modded, full document", argv[3],
                      ConfigWay::full_document);
  }
  const fs::path data = argv[1];
  // Read once, outside the timed actions, so the parsing figures hold no file reading.
  const std::string config = read_text_file(data / "config" / "game_config_20120826.json");
  report("parse configuration (arena, as at start-up)",
         median_ms(9,
                   [&] {
                     // The arena is made inside the action, so its cost counts in each run. Its
                     // size argument is eight times the text plus 1 MiB: 10,000,000 bytes of text
                     // ask for 81,048,576.
                     parse_json(config,
                                tarnholm::json::make_document_arena(8 * config.size() + (1 << 20)));
                   }),
         config.size());

  report("parse + wire answer of the configuration",
         median_ms(9,
                   [&] {
                     const auto doc = parse_json(config, tarnholm::json::make_document_arena(
                                                             8 * config.size() + (1 << 20)));
                     tarnholm::json::dump_wire(doc);
                   }),
         config.size());
  const auto& kept_parts = tarnholm::game_config::kept_config_parts();
  const auto kept_arena = [&] {
    return tarnholm::json::make_document_arena(config.size() / 2 + (1 << 20));
  };
  report("one-pass reading: wire answer + kept parts",
         median_ms(9,
                   [&] {
                     // On giving up, the line is printed once per run, up to nine times, and the
                     // figure is then the time until it gave up.
                     if (!tarnholm::json::read_wire(config, kept_parts, kept_arena())) {
                       std::printf("  (the one-pass reader gave up on the configuration)\n");
                     }
                   }),
         config.size());
  {
    const double rss_start = rss_mib();
    // Held in a variable so that the answer and kept parts are still in memory when the second
    // reading is taken below; the block then releases them before the later measurements.
    const auto reading = tarnholm::json::read_wire(config, kept_parts, kept_arena());
    std::printf("resident one-pass reading       %8.1f MiB  (answer %.1f MiB and kept parts)\n",
                rss_mib() - rss_start, reading ? reading->wire->size() / 1048576.0 : 0.0);
  }

  std::vector<std::string> saves;
  std::size_t save_bytes = 0;
  for (const auto& entry : fs::directory_iterator(data / "saves")) {
    saves.push_back(read_text_file(entry.path()));
    save_bytes += saves.back().size();
  }
  report("parse every save (heap, as at start-up)",
         median_ms(9,
                   [&] {
                     for (const auto& text : saves) parse_json(text);
                   }),
         save_bytes);

  // What the documents hold in memory against their bytes on disk.
  const double rss_before = rss_mib();
  // This document and the saves below stay alive to the end of main, so each difference between
  // readings shows what was added: readings of 100, 400 and 450 MiB mean 300 for the configuration
  // and 50 for the saves.
  const auto kept_config =
      parse_json(config, tarnholm::json::make_document_arena(8 * config.size() + (1 << 20)));
  const double rss_config = rss_mib();
  std::vector<boost::json::value> kept_saves;
  for (const auto& text : saves) kept_saves.push_back(parse_json(text));
  const double rss_saves = rss_mib();
  std::printf("resident configuration document %8.1f MiB  (%.1f MiB of text)\n",
              rss_config - rss_before, config.size() / 1048576.0);
  std::printf("resident save documents         %8.1f MiB  (%.1f MiB of text)\n",
              rss_saves - rss_config, save_bytes / 1048576.0);

  const std::string big_text = read_text_file(argv[2]);
  const boost::json::value big = parse_json(big_text);
  // Declared outside the action so that its capacity can carry over from run to run.
  std::string buffer;
  std::string_view written;
  report("write the big save (kept buffer)",
         median_ms(31, [&] { written = tarnholm::json::dump_save_into(big, buffer); }),
         big_text.size());
  if (written != big_text) std::printf("  (the written text differs from the file read)\n");

  tarnholm::json::ReusableArena arena;
  // Each copy is destroyed at the end of its run, before begin_use is called again; a copy must
  // not outlive its use of the arena.
  report("rollback copy of the big save (kept arena)",
         median_ms(31, [&] { boost::json::value copy(big, arena.begin_use()); }), big_text.size());

  const fs::path folder = fs::path(argv[2]).parent_path();
  report("write+fsync+rename of the big save",
         median_ms(31, [&] { write_fsync_rename(folder, big_text); }), big_text.size());
  // The loop over the saves folder above reads every entry, so a leftover here would be parsed as
  // a save if a later run is given this folder's parent as DATA_DIR.
  fs::remove(folder / "parts.out");
  return 0;
}
