// Every parser of a stranger's bytes at the size limit, in the shape worst for it: each input is
// parsed (or refused) within a hang guard far above what a linear pass needs, so a parser that
// turns quadratic again fails here instead of stalling a worker. The field cap is checked at its
// edge. How time grows with size is measured by bench/parsers.cpp, not here.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "server/dispatch.hpp"
#include "server/http.hpp"
#include "server/multipart.hpp"
#include "server/request_framing.hpp"
#include "server/request_values.hpp"
#include "server/web_session.hpp"

namespace tarnholm::server {
namespace {

using Clock = std::chrono::steady_clock;

// A linear pass over the largest input takes well under a second even under the sanitizers;
// the quadratic multipart parameters took 43 s for 1 MB. Only a hang fails this.
constexpr auto kHangGuard = std::chrono::seconds(20);
constexpr std::size_t kBody = request_body_max;
constexpr std::size_t kHead = request_head_max;
// Written out here as 8,192 bytes, while the two limits above follow the server's own constants.
constexpr std::size_t kTarget = 8 * 1024;

// `unit` repeated as often as it fits whole in `size` bytes.
std::string filled_with(std::string_view unit, std::size_t size) {
  // Rounded down so that no unit is cut: "; x" in 10 bytes gives 3 units, 9 bytes. The size must
  // hold at least one unit, because the text starts from one.
  const std::size_t count = size / unit.size();
  std::string out(unit);
  out.reserve(count * unit.size());
  while (out.size() * 2 <= count * unit.size()) out += out;
  // Doubling stops when another round would overshoot, and the rest is copied from the front. That
  // rest is a whole number of units too: for 9 bytes of "; x" the text grows from 3 to 6, then
  // takes 3 more.
  out.append(out, 0, count * unit.size() - out.size());
  return out;
}

// The part ends in a line break but has no closing delimiter, so parts can be joined one after
// another and the caller adds "--B--" once at the end.
std::string form_part(std::string_view header_value, std::string_view value) {
  return "--B\r\nContent-Disposition: " + std::string(header_value) + "\r\n\r\n" +
         std::string(value) + "\r\n";
}

Request request_with(std::string method, std::string target, std::string content_type,
                     std::string body) {
  Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  // An empty content type leaves the header out altogether instead of sending it empty.
  if (!content_type.empty()) req.set_header("Content-Type", std::move(content_type));
  req.body = std::move(body);
  return req;
}

Request with_cookies(const std::vector<std::string>& headers) {
  Request req;
  // Each string becomes a Cookie header of its own, so a test can spread cookies over many
  // headers.
  for (const auto& header : headers) req.headers.emplace("Cookie", header);
  return req;
}

// Only `parse` is timed; it may throw BadRequest or OverLimit, since a refusal is an answer too.
struct Hostile {
  const char* name;
  std::function<std::string()> input;  // made when its turn comes: each is up to 64 MB
  // Holds the expectations as well as the call, so their cost counts towards the guard.
  std::function<void(const std::string&)> parse;
};

// Each filler piece matches the real delimiter through 69 of its 70 boundary characters and
// differs only in the last, so a search has to compare nearly all of it before giving up. The 300
// bytes held back cover the opening, the header and the closing delimiter, 192 bytes together.
std::string near_delimiters_body() {
  const std::string boundary(70, 'b');
  const std::string near = "\r\n--" + boundary.substr(0, 69) + "x";
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=a\r\n\r\n" +
         filled_with(near, kBody - 300) + "\r\n--" + boundary + "--";
}

TEST(ParserBounds, EveryParserTakesItsWorstInputAtTheLimitInLinearTime) {
  const std::string closing = "--B--\r\n";
  // The 200 bytes held back leave room for the delimiters, the header name and the short
  // parameters around the filler.
  const std::size_t room = kBody - 200;
  const auto multipart_fields = [](const std::string& body) {
    return parse_multipart_form(body, "B");
  };
  // The rows capture the locals above by reference, so the table must not outlive this function.
  const Hostile table[] = {
      {"multipart: one disposition of semicolons without '='",
       [&] { return form_part("form-data" + filled_with(";", room) + "; name=a", "v") + closing; },
       [&](const std::string& body) {
         EXPECT_EQ(multipart_fields(body), (Pairs{{"a", "v"}}));
       }},
      {"multipart: semicolons each before an '=' at the end",
       [&] {
         // The only '=' after the filler stands at its very end, so a parser that looks for one
         // from every semicolon would scan the remaining text each time.
         return form_part("form-data; name=a" + filled_with("; x", room) + "=1", "v") + closing;
       },
       [&](const std::string& body) {
         EXPECT_EQ(multipart_fields(body), (Pairs{{"a", "v"}}));
       }},
      {"multipart: a quoted parameter as long as the body",
       [&] {
         // Every semicolon is escaped inside the quotes. Whole units also mean that the filler
         // ends in a semicolon, so the closing quote is not escaped by a stray backslash.
         return form_part("form-data; name=\"" + filled_with("\\;", room) + "\"", "v") + closing;
       },
       [&](const std::string& body) { EXPECT_EQ(multipart_fields(body).size(), 1u); }},
      {"multipart: one part with the body's worth of header lines",
       [&] {
         // The disposition comes last, so the field's name is found only after all the other
         // header lines.
         return "--B\r\n" + filled_with("X-A: b;c;d\r\n", room) +
                "Content-Disposition: form-data; name=a\r\n\r\nv\r\n" + closing;
       },
       [&](const std::string& body) {
         EXPECT_EQ(multipart_fields(body), (Pairs{{"a", "v"}}));
       }},
      {"multipart: a value full of near-delimiters (deep boundary)", near_delimiters_body,
       [](const std::string& body) {
         // The boundary must equal the one built in near_delimiters_body. One field means that no
         // near-delimiter was taken for a real one.
         EXPECT_EQ(parse_multipart_form(body, std::string(70, 'b')).size(), 1u);
       }},
      {"multipart: delimiters followed by junk",
       [&] { return form_part("form-data; name=a", filled_with("\r\n--B x", room)) + closing; },
       [&](const std::string& body) { EXPECT_EQ(multipart_fields(body).size(), 1u); }},
      {"multipart: the body's worth of file parts (not fields, not capped)",
       [&] { return filled_with(form_part("form-data; name=f; filename=x", ""), room) + closing; },
       [&](const std::string& body) { EXPECT_TRUE(multipart_fields(body).empty()); }},
      {"multipart: tiny fields past the cap",
       [&] { return filled_with(form_part("form-data; name=a", ""), room) + closing; },
       [&](const std::string& body) { EXPECT_THROW(multipart_fields(body), OverLimit); }},
      {"multipart boundary: a Content-Type of semicolons",
       [&] { return "multipart/form-data" + filled_with(";", kHead - 100) + "; boundary=q"; },
       [](const std::string& type) { EXPECT_EQ(multipart_boundary(type), "q"); }},
      {"urlencoded: 'a&' fields past the cap", [&] { return filled_with("a&", kBody); },
       [](const std::string& body) { EXPECT_THROW(parse_urlencoded(body), OverLimit); }},
      {"urlencoded: one value of '%'", [&] { return "a=" + filled_with("%", kBody - 2); },
       [](const std::string& body) {
         // A '%' without hex digits stays as text, so all bytes after the two of "a=" remain in
         // the value.
         EXPECT_EQ(parse_urlencoded(body)[0].second.size(), kBody - 2);
       }},
      {"urlencoded: one value of '%4' and '+'", [&] { return filled_with("%4+", kBody); },
       [](const std::string& body) { EXPECT_EQ(parse_urlencoded(body).size(), 1u); }},
      {"urlencoded: one key of '=' signs", [&] { return filled_with("=", kBody); },
       [](const std::string& body) { EXPECT_EQ(parse_urlencoded(body).size(), 1u); }},
      {"urlencoded: the body's worth of '&' only", [&] { return filled_with("&", kBody); },
       [](const std::string& body) { EXPECT_TRUE(parse_urlencoded(body).empty()); }},
      {"request values: a form body of '%2' with a query of '%'",
       [&] { return "b=" + filled_with("%2", kBody - 2); },
       [](const std::string& body) {
         // The prefix "/x?a=" is 5 bytes, which brings the target to exactly kTarget. The form
         // body is passed separately, so the request's own body stays empty.
         const Request req = request_with("POST", "/x?a=" + filled_with("%", kTarget - 5),
                                          "application/x-www-form-urlencoded", "");
         const auto values = RequestValues::from_request(req, body);
         EXPECT_EQ(values.query().size(), 1u);
         EXPECT_EQ(values.form().size(), 1u);
       }},
      {"request values: a query of 'a&' past the cap",
       [&] { return "/x?" + filled_with("a&", kTarget); },
       [](const std::string& target) {
         // Caught by hand because the status matters as well as the type: too many query fields
         // give 414, too many form fields 413. Here 8,192 bytes of "a&" make 4,096 fields.
         try {
           RequestValues::from_request(request_with("GET", target, "", ""), "");
           ADD_FAILURE() << "more than the cap was taken";
         } catch (const OverLimit& e) {
           EXPECT_EQ(e.status, 414);
         }
       }},
      {"path: a target of '%'", [&] { return "/" + filled_with("%", kTarget - 1); },
       [](const std::string& target) { EXPECT_EQ(decoded_path(target).size(), kTarget); }},
      {"cookies: a head's worth of cookies, the session one last",
       [&] { return filled_with("a=1; ", kHead - 200) + "; session=x.y"; },
       [](const std::string& cookies) {
         // The session cookie stands behind all the others, and its value "x.y" yields an empty
         // session, not an error.
         EXPECT_TRUE(read_web_session(with_cookies({cookies}), "key").entries().empty());
       }},
      {"cookies: 90 headers of '=' and ';' without the session",
       [&] { return filled_with("=;", 700); },
       [](const std::string& cookies) {
         // 90 headers of 700 bytes make 63,000 bytes of empty names and values.
         const std::vector<std::string> headers(90, cookies);
         EXPECT_TRUE(read_web_session(with_cookies(headers), "key").entries().empty());
       }},
  };
  for (const auto& hostile : table) {
    SCOPED_TRACE(hostile.name);
    // Built before the clock starts and released at the end of each round, so only one large input
    // is held at a time.
    const std::string input = hostile.input();
    const auto begin = Clock::now();
    // Expected refusals are caught inside the row. An exception that left it would end the test
    // and skip the rows after it.
    hostile.parse(input);
    // Checked once the parser has returned; it does not interrupt one that is still running.
    EXPECT_LT(Clock::now() - begin, kHangGuard);
  }
}

TEST(ParserBounds, TheFieldCapHoldsAtItsEdgeInEverySource) {
  const auto fields = [](std::size_t n, std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // The key is the same each time, so repeated names count as separate fields.
  EXPECT_EQ(parse_urlencoded(fields(request_fields_max, "k=v&")).size(), request_fields_max);
  EXPECT_THROW(parse_urlencoded(fields(request_fields_max + 1, "k=v&")), OverLimit);
  // Empty pieces are no fields.
  EXPECT_EQ(parse_urlencoded(fields(request_fields_max, "k=v&&&")).size(), request_fields_max);

  const std::string part = form_part("form-data; name=k", "v");
  const std::string file = form_part("form-data; name=f; filename=x", "");
  // The file part comes on top of a full set of fields and is still accepted, because only fields
  // count towards the cap.
  EXPECT_EQ(parse_multipart_form(fields(request_fields_max, part) + file + "--B--", "B").size(),
            request_fields_max);
  EXPECT_THROW(parse_multipart_form(fields(request_fields_max + 1, part) + "--B--", "B"),
               OverLimit);

  const Request post = request_with("POST", "/x", "application/x-www-form-urlencoded",
                                    fields(request_fields_max + 1, "k&"));
  try {
    RequestValues::from_request(post, post.body);
    ADD_FAILURE() << "more than the cap was taken";
  } catch (const OverLimit& e) {
    EXPECT_EQ(e.status, 413);
    // The number is spelled out, so this text does not follow a change of request_fields_max.
    EXPECT_NE(std::string(e.what()).find("1,000 form fields"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tarnholm::server
