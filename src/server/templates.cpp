/*
 * Fills page templates with data and prepares JSON for use in pages. to_template_data converts a
 * JSON value recursively into the engine's own tree, which render_template then combines with a
 * template read afresh from disk on each call. json_for_script is the separate route for data that
 * a script is to read as JSON.
 */
#include "server/templates.hpp"

#include "common/errors.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "json/writers.hpp"
#include "platform/paths.hpp"

namespace tarnholm::server {

TemplateData to_template_data(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::string: return TemplateData(std::string(v.get_string()));
    case boost::json::kind::bool_: return TemplateData(v.get_bool());
    case boost::json::kind::null: return TemplateData(std::string());
    case boost::json::kind::array: {
      TemplateData list(TemplateData::type::list);
      for (const auto& element : v.get_array()) list.push_back(to_template_data(element));
      return list;
    }
    case boost::json::kind::object: {
      TemplateData object(TemplateData::type::object);
      for (const auto& member : v.get_object()) {
        object.set(std::string(member.key()), to_template_data(member.value()));
      }
      return object;
    }
    // What remains are the three number kinds: signed, unsigned and double.
    default: return TemplateData(json::plain_text(v));
  }
}

std::string json_for_script(const boost::json::value& v) {
  std::string compact;
  json::dump_compact_to(v, compact);
  // These four characters can only occur inside JSON strings, where the \u form means the same.
  std::string out;
  out.reserve(compact.size());
  for (char c : compact) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '\'': out += "\\u0027"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string render_template(const std::filesystem::path& templates_dir, std::string_view name,
                            const TemplateData& data) {
  const auto path = templates_dir / name;
  std::string source;
  try {
    source = json::read_text_file(path);
  } catch (const std::exception& e) {
    // Failures while reading become RequestFailure, keeping the original message as the detail.
    throw RequestFailure(std::string("Page template missing: ") + e.what());
  }
  // A fresh template object per render: the engine keeps a render error on the object.
  kainjow::mustache::mustache page(source);
  std::string html = page.render(data);
  // Checked after rendering because the object holds errors from parsing the source as well as
  // from the render, so one check covers both.
  if (!page.is_valid()) {
    throw RequestFailure("Template " + platform::utf8_text(path) +
                         " is not valid: " + page.error_message());
  }
  return html;
}

}  // namespace tarnholm::server
