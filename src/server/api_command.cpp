// The command endpoint. A batch changes a save in place and writes it, and no other request may
// see it half-applied: the store lock covers applying and saving. The batch's JSON is parsed
// before the lock, so that one huge batch does not hold up other players' requests.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "command_engine/command.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "json/json_text.hpp"
#include "server/handlers.hpp"
#include "village_store/replaced_villages.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::server {
namespace {

constexpr std::size_t hash_field_characters = 64;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The batch text of a `data` envelope: 64 characters of hash field (code points, not bytes),
// ";" as the 65th, the batch after it. Throws RequestFailure for anything shorter or malformed.
std::string_view batch_text(std::string_view data) {
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < data.size(); ++i) {
    if (is_continuation_byte(data[i])) continue;
    if (characters == hash_field_characters) break;
    ++characters;
  }
  if (characters < hash_field_characters || i >= data.size()) {
    throw RequestFailure("the command data is shorter than its 64-character hash and ';'");
  }
  if (data[i] != ';') throw RequestFailure("the command data has no ';' after its hash field");
  return data.substr(i + 1);
}

}  // namespace

void command_response(Exchange& ex, village_store::VillageStore& store) {
  const std::string userid = read_client_identity(ex.values);
  ex.values.required("client_id");

  // A batch that cannot be read still fails only after the console line, as it always has.
  const std::optional<std::string> data = ex.values.get("data");
  std::optional<boost::json::value> batch;
  std::exception_ptr unreadable;
  if (data) {
    try {
      // A number the save cannot hold is refused here, before any command sees it.
      batch = json::parse_json(batch_text(*data), {}, json::NumberRange::storable);
    } catch (...) {
      unreadable = std::current_exception();
    }
  }

  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  console::print_line("command: USERID: " + console_value(userid) + ". -- " + ex.values.dump());
  if (!data) ex.values.required("data");
  if (unreadable) std::rethrow_exception(unreadable);
  // A game left open across a restore or an import holds the village as it was: its batch would
  // mix that into the new one. Failing it makes the client reload the village. Nothing broke,
  // so the console says so plainly, and the client gets the answer of any failed batch.
  if (store.awaits_read_by_game(lock, userid)) {
    console::print_line(" * Batch for " + userid +
                        " refused: the village was replaced since this game loaded it");
    return answer_default_page(ex.response, 500);
  }
  ex.response.hold_until_sent(command_engine::command(store, lock, userid, *batch));
  answer_json(ex.response, boost::json::object{{"result", "success"}});
}

}  // namespace tarnholm::server
