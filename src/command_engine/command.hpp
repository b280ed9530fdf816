// Command batches and the dispatcher, over the store the caller hands in. Both need its lock, held
// by the caller for the whole batch.
#pragma once
#include <boost/json.hpp>
#include <string_view>

#include "village_store/store_object.hpp"

namespace tarnholm::command_engine {

// Runs one parsed command batch for the save of `userid` and writes the save. When anything
// fails, the save in memory is put back as it was before the batch, nothing is written, and the
// exception propagates (the request ends with 500). Gives back the save file the write replaced
// (VillageStore::save_session).
platform::ReplacedFile command(village_store::VillageStore& store,
                               const village_store::StoreLock& lock, std::string_view userid,
                               const boost::json::value& data) TARNHOLM_REQUIRES(store.mutex());

// Applies one command to the save of `userid`, printing its console line.
void do_command(village_store::VillageStore& store, const village_store::StoreLock& lock,
                std::string_view userid, std::string_view cmd, const boost::json::array& args)
    TARNHOLM_REQUIRES(store.mutex());

}  // namespace tarnholm::command_engine
