// The signed session cookie: its encoding, what it rejects, and the header it writes.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "server/web_session.hpp"

#include "server/http.hpp"

namespace tarnholm::server {
namespace {

constexpr std::string_view kKey = "session-test-key";

// USERID is set before GAMEVERSION, and the test of describe() expects them in that order.
WebSession chosen(std::string userid = "u1", std::string gameversion = "Tarnholm0926bsec.swf") {
  WebSession session;
  session.set("USERID", std::move(userid));
  session.set("GAMEVERSION", std::move(gameversion));
  return session;
}

// A cookie whose signature is right for whatever payload it carries.
std::string signed_cookie(std::string_view payload_json) {
  // The signature covers the encoded text, not the JSON itself. Making it here with OpenSSL lets a
  // test sign payloads that the encoder would not produce, so that only the payload checks can
  // reject them.
  std::string head = base64url_encode(payload_json);
  unsigned char mac[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()),
       reinterpret_cast<const unsigned char*>(head.data()), head.size(), mac, &length);
  return head + "." + base64url_encode({reinterpret_cast<const char*>(mac), length});
}

TEST(Base64Url, EncodesAndDecodesWithoutPadding) {
  // Three bytes become four characters, and a remainder of one or two bytes becomes two or three
  // characters with no padding. The bytes fb ff split into 62, 63 and 60, which gives "-_8" and
  // covers both characters that differ from plain Base64.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "-_8"},
      {std::string("\0\x01", 2), "AAE"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64url_encode(bytes), text);
    EXPECT_EQ(base64url_decode(text), bytes) << text;
  }
}

TEST(Base64Url, RejectsAnythingButItsOwnSpelling) {
  // One character holds six bits, too few for a byte. "Zh" would give the same byte as "Zg" but
  // has a leftover bit set. Refusing it leaves each byte string a single spelling, so an altered
  // cookie cannot decode to the same bytes.
  for (std::string_view text : {"Z", "Zm9v=", "Zm+v", "Zm/v", "Zm9 v", "Zh", "Zm9vYh"}) {
    EXPECT_FALSE(base64url_decode(text)) << text;
  }
}

TEST(WebSessionCookie, RoundTripsAnyText) {
  // The last session holds characters that are special in cookies, JSON or HTML, and a NUL that
  // only survives because its length of 10 is given.
  const WebSession cases[] = {
      WebSession{},
      chosen(),
      chosen("ü \"quoted\" ; = , \\ </script>", std::string("nul\0inside", 10)),
  };
  for (const WebSession& session : cases) {
    std::string cookie = encode_web_session(session, kKey);
    // A cookie value must not need quoting.
    EXPECT_EQ(cookie.find_first_of(" ;,\"\\="), std::string::npos) << cookie;
    auto back = decode_web_session(cookie, kKey);
    ASSERT_TRUE(back) << cookie;
    EXPECT_EQ(back->entries(), session.entries());
    // A session just read counts as unchanged, so a reply need not send the cookie again.
    EXPECT_FALSE(back->needs_writing());
  }
}

TEST(WebSessionCookie, RejectsWhatItDidNotSign) {
  const std::string good = encode_web_session(chosen(), kKey);
  const auto dot = good.find('.');
  // Both edits swap one character for another letter of the alphabet, away from the ends of its
  // part, so the text still decodes and the signature comparison has to catch the change.
  std::string flipped_payload = good;
  flipped_payload[2] = flipped_payload[2] == 'A' ? 'B' : 'A';
  std::string flipped_mac = good;
  flipped_mac[dot + 3] = flipped_mac[dot + 3] == 'A' ? 'B' : 'A';
  // The signed rows carry a correct signature, so they fail on their payload alone: it must be a
  // JSON object whose values are strings.
  const std::pair<const char*, std::string> cases[] = {
      {"another key", encode_web_session(chosen(), "another key")},
      {"empty key", encode_web_session(chosen(), "")},
      {"payload changed", flipped_payload},
      {"signature changed", flipped_mac},
      {"signature truncated", good.substr(0, good.size() - 1)},
      {"signature one byte short", good.substr(0, good.size() - 3)},
      {"signature doubled", good + good.substr(dot + 1)},
      {"no signature", good.substr(0, dot)},
      {"two dots", good + "."},
      {"no payload", good.substr(dot)},
      {"empty", ""},
      {"signed array", signed_cookie(R"(["USERID","u1"])")},
      {"signed number value", signed_cookie(R"({"USERID":1})")},
      {"signed broken JSON", signed_cookie(R"({"USERID":)")},
  };
  for (const auto& [name, cookie] : cases) {
    EXPECT_FALSE(decode_web_session(cookie, kKey)) << name;
  }
  // The counterpart to the signed rows: the helper's signature is accepted when the payload is
  // good, so the rejections above are not caused by a wrong signature.
  EXPECT_TRUE(decode_web_session(signed_cookie(R"({"USERID":"u1"})"), kKey));
}

TEST(WebSessionCookie, ReadsItsOwnCookieAmongOthers) {
  const std::string good = encode_web_session(chosen(), kKey);
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    bool has_userid;
    bool needs_writing;
  };
  // A request without the cookie leaves nothing to write, but a forged one yields an empty session
  // that needs writing, so the reply can replace the bad cookie. The name must match whole, not as
  // the end of a longer name.
  const Case cases[] = {
      {"no cookie", {}, false, false},
      {"other cookies only", {"a=1; b=2"}, false, false},
      {"among others", {"a=1; tarnholm_session=" + good + "; b=2"}, true, false},
      {"second header", {"a=1", "tarnholm_session=" + good}, true, false},
      {"name as a suffix", {"xtarnholm_session=" + good}, false, false},
      {"forged", {"tarnholm_session=abc.def"}, false, true},
  };
  for (const Case& c : cases) {
    Request req;
    // The header map keeps repeated names, so a row may send several Cookie headers.
    for (const auto& h : c.headers) req.headers.emplace("Cookie", h);
    WebSession session = read_web_session(req, kKey);
    EXPECT_EQ(session.get("USERID").has_value(), c.has_userid) << c.name;
    EXPECT_EQ(session.needs_writing(), c.needs_writing) << c.name;
  }
}

TEST(WebSessionCookie, WritesOnlyAfterAChangeAndReplacesItsEarlierHeader) {
  Response res;
  res.headers.emplace("Set-Cookie", "other=1");
  // Going through a cookie yields a session with no pending change, so the first write below must
  // add nothing.
  WebSession session = *decode_web_session(encode_web_session(chosen(), kKey), kKey);
  write_web_session(res, session, kKey);
  EXPECT_EQ(res.get_header_value_count("Set-Cookie"), 1u);

  // Removing a key that is not there is no change either.
  session.remove("absent");
  write_web_session(res, session, kKey);
  EXPECT_EQ(res.get_header_value_count("Set-Cookie"), 1u);

  // Two changes, each followed by a write, must leave one session header holding the final state.
  // The unrelated cookie stays first, which makes two in total.
  session.remove("GAMEVERSION");
  write_web_session(res, session, kKey);
  session.set("USERID", "u2");
  write_web_session(res, session, kKey);
  ASSERT_EQ(res.get_header_value_count("Set-Cookie"), 2u);
  EXPECT_EQ(res.get_header_value("Set-Cookie", 0), "other=1");
  const std::string ours = res.get_header_value("Set-Cookie", 1);
  // Encoding the same session again must give the same text, or this comparison could not hold.
  EXPECT_EQ(ours, "tarnholm_session=" + encode_web_session(session, kKey) +
                      "; Path=/; HttpOnly; SameSite=Lax");
}

TEST(WebSessionCookie, DescribesItsContentsForTheConsole) {
  // Entries appear in the order they were set, each key and value in single quotes.
  EXPECT_EQ(WebSession{}.describe(), "{}");
  EXPECT_EQ(chosen().describe(), "{'USERID': 'u1', 'GAMEVERSION': 'Tarnholm0926bsec.swf'}");
}

}  // namespace
}  // namespace tarnholm::server
