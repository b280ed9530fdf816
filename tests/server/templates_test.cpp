// Page templates: JSON for script elements, JSON turned into template values, and failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "server/templates.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::server {
namespace {

namespace fs = std::filesystem;

TEST(JsonForScript, NeverCarriesMarkupCharactersAndMeansTheSame) {
  // The object row puts markup characters in keys as well as in values, because both end up in the
  // script element.
  const boost::json::value cases[] = {
      "</script><script>alert(1)</script>",
      "<!-- & ' \" \\ \u2028 é",
      boost::json::object{{"a<b", {1, 2.5, nullptr, true}}, {"'", "&amp;"}},
      boost::json::array{},
  };
  for (const auto& v : cases) {
    std::string text = json_for_script(v);
    EXPECT_EQ(text.find_first_of("<>&'"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(json::json_equal(json::parse_json(text), v)) << text;
  }
}

class RenderTest : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& text) { folder_.write(name, text); }
  std::string render(const std::string& name, const boost::json::value& data) {
    return render_template(dir_, name, to_template_data(data));
  }
  const ::tarnholm::testing_support::TempFolder folder_{"tarnholm-templates-"};
  // Initialised from folder_, which must therefore stay declared before it.
  const fs::path dir_ = folder_.path();
};

TEST_F(RenderTest, JsonValuesAreUsableAsTextAndAsSections) {
  // A section repeats for each array element and opens an object as its scope, and the caret form
  // appears only when there is nothing to show. Double braces escape HTML, triple braces do not.
  put("page.html",
      "{{#saves}}[{{name}} {{level}} {{xp}}]{{/saves}}{{^saves}}none{{/saves}}"
      "|{{#one}}{{userid}}{{/one}}|{{one.userid}}|{{missing}}|{{nothing}}|{{{raw}}}");
  boost::json::value data = {
      {"saves",
       {{{"name", "A&B"}, {"level", 3}, {"xp", 1.5}}, {{"name", 7}, {"level", -1}, {"xp", 0}}}},
      {"one", {{"userid", "u'1"}}},
      {"nothing", nullptr},
      {"raw", "<b>"},
  };
  // Numbers print without trailing zeros, and a missing key and a null both print as nothing,
  // which leaves the three bars in a row.
  EXPECT_EQ(render("page.html", data), "[A&amp;B 3 1.5][7 -1 0]|u&apos;1|u&apos;1|||<b>");
  // An empty array counts as false, so the inverted section writes "none".
  data.as_object()["saves"] = boost::json::array{};
  EXPECT_EQ(render("page.html", data).substr(0, 4), "none");
}

TEST_F(RenderTest, MissingOrBrokenTemplatesFailTheRequest) {
  put("broken.html", "{{#open}} never closed");
  put("fine.html", "ok {{x}}");
  for (const char* name : {"absent.html", "broken.html"}) {
    EXPECT_THROW(render(name, boost::json::object{}), RequestFailure) << name;
  }
  // The name exists but is not a readable file, and it must fail like an absent one.
  fs::create_directory(dir_ / "folder.html");
  EXPECT_THROW(render("folder.html", boost::json::object{}), RequestFailure);
  // Rendered after the failures, to show that they do not spoil later requests.
  EXPECT_EQ(render("fine.html", {{"x", "1"}}), "ok 1");
}

}  // namespace
}  // namespace tarnholm::server
