// HTML templates of the browser pages: rendering a named template from the templates folder,
// turning JSON documents into template values, and JSON text that may sit inside a script
// element. Pure functions over their arguments; any thread may call.
#pragma once
#include <kainjow/mustache.hpp>

#include <boost/json.hpp>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnholm::server {

using TemplateData = kainjow::mustache::data;

// The name under which every page, and the client's flashvars, show the program's version.
inline constexpr const char* version_variable = "version";

// Texts as they are, numbers as their decimal text (the engine has no numbers), true and false
// as flags, null as an empty text, arrays as lists and objects as objects, so that a template
// may use a value either as {{name}} or as a section.
TemplateData to_template_data(const boost::json::value& v);

// Compact JSON, members in document order, in which <, >, & and ' are written as \u escapes:
// inserted unescaped inside a script element, no text from a save can close the element or
// start markup.
std::string json_for_script(const boost::json::value& v);

// Renders `name` from `templates_dir`; every {{value}} is HTML-escaped. Throws RequestFailure
// when the template is missing, unreadable or not a valid template.
std::string render_template(const std::filesystem::path& templates_dir, std::string_view name,
                            const TemplateData& data);

}  // namespace tarnholm::server
