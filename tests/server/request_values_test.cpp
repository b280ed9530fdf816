/*
 * Checks how a request's parameters are gathered and looked up. parse_urlencoded turns text into
 * ordered pairs; RequestValues::from_request takes one list from the target's query and another
 * from the body, when method and content type allow it. Lookups try the query before the form, and
 * dump renders both lists for the console.
 */
#include "server/request_values.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "server/http.hpp"

namespace tarnholm::server {
namespace {

// An empty content type sets no header at all, which is how the tests make a request without one.
Request request(std::string method, std::string target, std::string content_type = "") {
  Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  if (!content_type.empty()) req.set_header("Content-Type", content_type);
  return req;
}

TEST(ParseUrlencoded, KeepsOrderDuplicatesAndEverythingAfterTheFirstEquals) {
  struct Case {
    const char* text;
    Pairs expected;
  };
  // Broken escapes such as %zz or a trailing % stay as they came. %2B decodes to a plus that is
  // not then turned into a space. A name without an equals sign gets an empty value, and empty
  // pieces between ampersands are dropped.
  const std::vector<Case> cases = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"k=1&k=1&k=2", {{"k", "1"}, {"k", "1"}, {"k", "2"}}},
      {"d=x=y", {{"d", "x=y"}}},
      {"d==", {{"d", "="}}},
      {"msg=a+b%20c%2Bd", {{"msg", "a b c+d"}}},
      {"na%6De=v", {{"name", "v"}}},
      {"p=100%", {{"p", "100%"}}},
      {"p=%zz%4", {{"p", "%zz%4"}}},
      {"utf=%C3%A9", {{"utf", "\xC3\xA9"}}},
      {"flag&e=", {{"flag", ""}, {"e", ""}}},
      {"&&a=1&", {{"a", "1"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_urlencoded(c.text), c.expected) << c.text;
  }
}

TEST(RequestValues, QueryWinsOverFormAndTheFirstValueCounts) {
  auto req = request("POST", "/x?USERID=7&user=q1&user=q2", "application/x-www-form-urlencoded");
  auto values = RequestValues::from_request(req, "USERID=9&data=h;%7B%7D&data=second&only=f");
  EXPECT_EQ(values.get("USERID"), "7");
  EXPECT_EQ(values.get("user"), "q1");
  // The semicolon does not separate fields, and the first data wins over the second.
  EXPECT_EQ(values.get("data"), "h;{}");
  EXPECT_EQ(values.get("only"), "f");
  EXPECT_EQ(values.get("absent"), std::nullopt);
  // form_value skips the query: USERID is 9 here though get returns 7, and user is absent because
  // only the query has it.
  EXPECT_EQ(values.form_value("USERID"), "9");
  EXPECT_EQ(values.form_value("user"), std::nullopt);
  EXPECT_EQ(values.required("USERID"), "7");
  EXPECT_THROW(values.required("absent"), BadRequest);
}

// Only a missing key gives nullopt or throws; an empty string passes required.
TEST(RequestValues, AnEmptyValueIsPresent) {
  auto values = RequestValues::from_request(request("GET", "/?user="), "");
  EXPECT_EQ(values.get("user"), "");
  EXPECT_EQ(values.required("user"), "");
}

TEST(RequestValues, TheBodyCountsOnlyForAFormContentTypeAndNotForGet) {
  struct Case {
    const char* method;
    const char* content_type;
    bool body_read;
  };
  const std::vector<Case> cases = {
      {"POST", "application/x-www-form-urlencoded", true},
      {"POST", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", true},
      {"PUT", "application/x-www-form-urlencoded", true},
      {"GET", "application/x-www-form-urlencoded", false},
      {"HEAD", "application/x-www-form-urlencoded", false},
      {"POST", "application/json", false},
      {"POST", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.content_type);
    // The body is the same in each case, so whether k is found depends on the method and content
    // type alone.
    auto values = RequestValues::from_request(request(c.method, "/", c.content_type), "k=v");
    EXPECT_EQ(values.get("k").has_value(), c.body_read);
  }
}

TEST(RequestValues, MultipartFieldsComeFromTheBodyAndOnlyForMultipart) {
  const std::string body =
      "--x\r\nContent-Disposition: form-data; name=\"USERID\"\r\n\r\n5\r\n"
      "--x\r\nContent-Disposition: form-data; name=\"GAMEVERSION\"\r\n\r\na b+c\r\n--x--\r\n";
  auto multipart = RequestValues::from_request(
      request("POST", "/?USERID=1", "multipart/form-data; boundary=x"), body);
  // The query's precedence holds for multipart fields as well.
  EXPECT_EQ(multipart.get("USERID"), "1");
  EXPECT_EQ(multipart.form_value("USERID"), "5");
  EXPECT_EQ(multipart.get("GAMEVERSION"), "a b+c");  // not URL-decoded

  auto get =
      RequestValues::from_request(request("GET", "/", "multipart/form-data; boundary=x"), body);
  // The content type matches, yet the body is ignored because the method is GET.
  EXPECT_TRUE(get.form().empty());
}

TEST(RequestValues, DumpShowsEverySourceInOrderAndShortensLongValues) {
  const std::string batch(5000, 'c');
  RequestValues values({{"USERID", "7"}, {"USERID", "8"}}, {{"data", batch}, {"a", ""}});
  const std::string dump = values.dump();
  EXPECT_TRUE(dump.starts_with("query{USERID=7, USERID=8} form{data=ccc")) << dump;
  EXPECT_TRUE(dump.ends_with(", a=}")) << dump;
  // No value contains these digits, so they must come from the dump itself, which gives the length
  // of what it cut.
  EXPECT_NE(dump.find("5000"), std::string::npos) << dump;
  // The limit is far under the 5000 characters of data, while the field after it must still be
  // shown.
  EXPECT_LT(dump.size(), 300u);
  EXPECT_EQ(RequestValues().dump(), "query{} form{}");
}

}  // namespace
}  // namespace tarnholm::server
