// A large file's answer whose sends to the socket fail in turn (the peer gone, reset, an I/O
// error): the client gets the whole file or a cut answer, never a complete-looking wrong one, and
// the server serves the file whole to the next client. Opening the file out of descriptors or
// without permission answers busy or not found.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "faulted_store.hpp"

namespace tarnholm::faults_testing {
namespace {

class SendFaults : public FaultedStore {
 protected:
  void SetUp() override {
    FaultedStore::SetUp();
    movie_ = std::string(9 * 1024 * 1024 + 123, 'm');
    for (std::size_t i = 0; i < movie_.size(); i += 4096)
      movie_[i] = static_cast<char>('a' + i / 4096 % 26);
    server::testing_support::write_file(server::settings().ASSETS_DIR / "big.swf", movie_);
  }
  test_support::Result get() const {
    return server_->client().Get(server_->asset_prefix() + "big.swf");
  }

  std::string movie_;
};

TEST_F(SendFaults, AFailedSendCutsTheAnswerAndTheNextClientGetsTheWholeFile) {
  count_only();
  auto whole = get();
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->body, movie_);
  const std::uint64_t sends = files_.calls(Call::send);
  ASSERT_GT(sends, 0u) << "the file did not go out by the platform's send";
  int cut_answers = 0;
  for (std::uint64_t nth = 1; nth <= sends; ++nth) {
    for (int error : {EPIPE, ECONNRESET, EIO}) {
      SCOPED_TRACE("send #" + std::to_string(nth) + " fails with " + std::strerror(error));
      files_.arm({Call::send, nth, error, false});
      auto cut = get();
      const bool fired = files_.fired();
      count_only();
      // How many sends a file takes depends on how fast the client reads: the last ones may
      // not be reached.
      cut_answers += fired;
      if (cut) {
        EXPECT_TRUE(cut->status == 200 && cut->body == movie_) << "a wrong answer looked whole";
      }
      if (!fired) {
        EXPECT_TRUE(cut) << "cut without the planned fault";
      }
      auto next = get();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 200);
      EXPECT_TRUE(next->body == movie_);
    }
  }
  EXPECT_GT(cut_answers, 0);
}

TEST_F(SendFaults, AFileThatCannotBeOpenedIsBusyOrNotFound) {
  const struct {
    int error;
    int status;
  } cases[] = {{EMFILE, 503}, {ENFILE, 503}, {EACCES, 404}, {EIO, 404}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    files_.arm({Call::open, 1, c.error, false});
    auto answer = get();
    count_only();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    auto next = get();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->body == movie_);
  }
}

}  // namespace
}  // namespace tarnholm::faults_testing
