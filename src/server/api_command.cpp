// The command endpoint. Takes the store lock for its whole run: a batch changes a save in place
// and writes it, and no other request may see it half-applied.
#include <httplib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "command_engine/command.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "json/json_text.hpp"
#include "server/handlers.hpp"
#include "village_store/sessions.hpp"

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

void command_response(Exchange& ex) {
  std::lock_guard lock(village_store::store_lock());
  const std::string userid = ex.values.required("USERID");
  ex.values.required("user_key");
  ex.values.get("qzdebug");
  ex.values.required("language");
  ex.values.required("client_id");
  console::print_line("command: USERID: " + userid + ". -- " + ex.values.dump());

  const std::string data = ex.values.required("data");
  // A number the save cannot hold is refused here, before any command sees it.
  const boost::json::value batch =
      json::parse_json(batch_text(data), {}, json::NumberRange::storable);
  command_engine::command(userid, batch);
  answer_json(ex.response, boost::json::object{{"result", "success"}});
}

}  // namespace tarnholm::server
