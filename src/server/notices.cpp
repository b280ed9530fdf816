#include "server/notices.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

namespace tarnholm::server {
namespace {

// A redirect is followed at once; a notice left longer belongs to a tab that went away.
constexpr std::int64_t unclaimed_after = 5;
// Outcomes nobody came back for are dropped, oldest first, beyond this.
constexpr std::size_t notices_kept = 16;

struct KeptNotice {
  std::string id;
  std::int64_t time = 0;
  Notice notice;
};

struct NoticeTable {
  std::mutex mutex;
  std::deque<KeptNotice> kept;
  std::uint64_t last_id = 0;
};

NoticeTable& table() {
  static NoticeTable notices;
  return notices;
}

}  // namespace

std::string keep_notice(Notice notice, std::int64_t now) {
  NoticeTable& t = table();
  const std::lock_guard<std::mutex> hold(t.mutex);
  std::string id = std::to_string(++t.last_id) + "-" + std::to_string(now);
  t.kept.push_back({id, now, std::move(notice)});
  while (t.kept.size() > notices_kept) t.kept.pop_front();
  return id;
}

std::vector<Notice> take_notices(std::optional<std::string_view> id, std::int64_t now) {
  NoticeTable& t = table();
  const std::lock_guard<std::mutex> hold(t.mutex);
  std::vector<Notice> shown;
  const auto own = id ? std::find_if(t.kept.begin(), t.kept.end(),
                                     [&](const KeptNotice& k) { return k.id == *id; })
                      : t.kept.end();
  if (own != t.kept.end()) {
    shown.push_back(std::move(own->notice));
    t.kept.erase(own);
  }
  for (auto it = t.kept.begin(); it != t.kept.end();) {
    if (now - it->time >= unclaimed_after) {
      shown.push_back(std::move(it->notice));
      it = t.kept.erase(it);
    } else {
      ++it;
    }
  }
  return shown;
}

}  // namespace tarnholm::server
