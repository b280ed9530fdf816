/*
 * Decides whether a save's text or parsed record may enter the store, and turns a failure into a
 * sentence or an empty result. check_save_text runs the full chain of size, JSON, contract, pid,
 * file name and migration, stopping at the first failure. loadable_id and loadable_neighbour_id
 * run the contract, pid and file name steps on a parsed record and give no reason. Both routes
 * share pid_text and village_id_problem, so they apply one id rule. The order matters, since
 * pid_text expects a record that has passed its contract.
 */
#include "village_store/save_checks.hpp"

#include "common/errors.hpp"
#include "common/text.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "village_store/save_file.hpp"
#include "village_store/version.hpp"
#include "village_store/village_record.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {

namespace {

// A file name longer than this fits in no common file system's folder entry.
constexpr std::size_t max_file_name_bytes = 255;

using Kind = NameProblem::Kind;

struct KindSentence {
  Kind kind;
  std::string_view sentence;
};
constexpr KindSentence name_rule_sentences[] = {
    {Kind::empty_or_dot, "it is empty or a dot name (\".\" or \"..\")"},
    {Kind::forbidden_character, "it holds {character}, a character that a file name cannot hold"},
    {Kind::device_name,
     "it is CON, PRN, AUX, NUL, COM1-9 or LPT1-9, names that Windows keeps for "
     "its devices"},
    {Kind::trailing_dot_or_space,
     "it ends with a dot or a space, which Windows drops from a "
     "file name"},
    {Kind::not_utf8, "it is not valid UTF-8 text"},
};

std::string shown_character(unsigned char c) {
  if (c == 0) return "a NUL byte";
  // The parameter is unsigned so that a byte such as 0xe9 is not taken for a control character: as
  // a signed char it would be negative and so below 0x20.
  if (c < 0x20) return "a control character (code " + std::to_string(c) + ")";
  return "'" + std::string(1, static_cast<char>(c)) + "'";
}

std::string rule_sentence(const NameProblem& problem) {
  for (const auto& entry : name_rule_sentences) {
    if (entry.kind != problem.kind) continue;
    // Copied so that the slot can be filled: a forbidden byte 9 gives "it holds a control
    // character (code 9), a character that a file name cannot hold". Sentences without the slot
    // pass unchanged.
    std::string sentence(entry.sentence);
    constexpr std::string_view slot = "{character}";
    if (const auto at = sentence.find(slot); at != std::string::npos) {
      sentence.replace(at, slot.size(), shown_character(problem.character));
    }
    return sentence;
  }
  // Reached only for a kind that has no entry in name_rule_sentences, so such a kind still gets a
  // sentence.
  return "it cannot be a file name";
}

// The pid as text of a record that passed its contract.
std::optional<std::string> pid_text(const boost::json::value& record) {
  try {
    return json::plain_text(pid_of(record));
  } catch (const RequestFailure&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> village_id_problem(std::string_view id, NameRules rules) {
  const std::string lead = "The village's id (pid) cannot name its save file: ";
  // The longest name an id becomes is the save's temporary.
  const std::size_t max_id_bytes = max_file_name_bytes - temporary_name(save_file_name("")).size();
  // For an empty id the temporary is "..save.json.tmp", 15 bytes, so the bound is 255 - 15 = 240:
  // an id of 240 bytes passes here and one of 241 is refused. Bytes count, not characters.
  if (id.size() > max_id_bytes) {
    return lead + "it is too long (" + std::to_string(id.size()) + " bytes; at most " +
           std::to_string(max_id_bytes) + ").";
  }
  if (const auto problem = file_name_problem(id, rules)) {
    return lead + rule_sentence(*problem) + ".";
  }
  return std::nullopt;
}

namespace {

// The pid of a record that passed its contract, when it can name the village's files.
std::optional<std::string> usable_id(const boost::json::value& record) {
  auto id = pid_text(record);
  // Ids become file names ("{USERID}.save.json"), so an id must name a file in the saves folder.
  if (!id || village_id_problem(*id)) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::string> loadable_id(const boost::json::value& record) {
  if (save_contract_problem(record)) return std::nullopt;
  return usable_id(record);
}

std::optional<std::string> loadable_neighbour_id(const boost::json::value& record) {
  if (neighbour_contract_problem(record)) return std::nullopt;
  return usable_id(record);
}

std::optional<boost::json::value> parse_save_text(std::string_view text) {
  try {
    return json::parse_json(json::without_utf8_bom(text), {}, json::NumberRange::finite);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Migration> try_migrate(boost::json::value& record) {
  try {
    return migrate_loaded_save(record);
  } catch (const RequestFailure&) {
    return std::nullopt;
  }
}

platform::FileText read_save_file(platform::FileSystem& files, const std::filesystem::path& path,
                                  platform::FileText&& reuse) {
  return json::read_file_text(files, path, std::move(reuse), json::max_save_file_bytes);
}

std::string too_large_sentence(std::uint64_t size) {
  return "The file holds " + with_thousands(size) + " bytes; a save may hold at most " +
         with_thousands(json::max_save_file_bytes) + ".";
}

std::string unread_save_outcome(platform::FileSystem& files, const std::filesystem::path& path) {
  const auto size = files.file_size(path);
  // A size that cannot be read falls under "Corrupted JSON." as well, and so does a file of
  // exactly the bound, since only a larger one counts as too large.
  if (!size || *size <= json::max_save_file_bytes) return "Corrupted JSON.";
  return "Too large: " + with_thousands(*size) + " bytes, over the bound of " +
         with_thousands(json::max_save_file_bytes) + ". Save skipped.";
}

SaveCheck check_save_text(std::string_view text) {
  // Tested before parsing, so that an oversized text never costs the memory of a parsed record.
  if (text.size() > json::max_save_file_bytes)
    return {std::nullopt, too_large_sentence(text.size())};
  auto record = parse_save_text(text);
  if (!record) return {std::nullopt, "The file is not a save: it is not valid JSON."};
  if (auto problem = save_contract_problem(*record)) {
    // Relies on the contract sentence being non-empty and ending in a full stop; pop_back on an
    // empty string is undefined.
    problem->pop_back();  // its full stop: the sentence goes on
    return {std::nullopt, "The file is not a village save (" + std::move(*problem) +
                              "). Choose a file that \"Download\" made (its name ends in "
                              ".save.json)."};
  }
  auto id = pid_text(*record);
  if (!id)
    return {std::nullopt, "The file is not a village save (playerInfo.pid: cannot be read)."};
  if (auto problem = village_id_problem(*id)) return {std::nullopt, std::move(*problem)};
  // Comes last because it changes the record in place and prints console lines: a file refused by
  // an earlier check causes neither.
  auto migrated = try_migrate(*record);
  if (!migrated) {
    return {std::nullopt,
            "The save cannot be brought up to this server's version " + std::string(version_code) +
                ": its first map or what the game keeps of it is missing or damaged."};
  }
  return {CheckedSave{std::move(*record), std::move(*id), *migrated}, {}};
}

}  // namespace tarnholm::village_store
