// The saves and static neighbours that start-up reads ahead (VillageStore::read_villages_ahead):
// the files listed before the reading starts, then claimed one at a time by whichever thread
// comes first, the read-ahead thread from the start and the load itself once it gets there, so
// that it helps instead of waiting. The store holds the pending reading under its lock; only
// loading.cpp reads or fills it.
#pragma once
#include <atomic>
#include <boost/json.hpp>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.hpp"

namespace tarnholm::village_store {

struct SharedReading {
  platform::FileSystem* file_system = nullptr;  // outlives the reading: the store's own
  std::vector<std::filesystem::path> files;
  std::vector<std::optional<boost::json::value>> records;  // each filled by its claimer
  std::atomic<std::size_t> next{0};

  // Reads files until none is left unclaimed.
  void take_part();
};

struct PendingReadAhead {
  std::shared_ptr<SharedReading> reading;
  std::future<void> done;  // the read-ahead thread's part
};

// Records read ahead of the load, by path, each as the load would have read it.
struct ReadAhead {
  std::unordered_map<std::string, std::optional<boost::json::value>> records;
};

}  // namespace tarnholm::village_store
