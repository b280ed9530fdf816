#include <locale.h>
#include <wctype.h>

#include <string>
#include <string_view>

#include "platform/paths.hpp"

namespace tarnholm::platform {
namespace {

// The C library's Unicode table, whatever locale the process runs in. Made once and never freed.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// The code point at `text[i]` and its length, or length 0 for bytes that are not UTF-8.
struct Decoded {
  char32_t point = 0;
  std::size_t length = 0;
};

Decoded decode(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07u;
  } else {
    return {};
  }
  if (text.size() - i < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0u) != 0x80u) return {};
    point = (point << 6) | (c & 0x3Fu);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return {};
  }
  return {point, length};
}

void encode(char32_t point, std::string& out) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (point >> 6)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// Windows's table covers the basic plane only, and maps a letter to one of the same plane.
char32_t upper_letter(char32_t point, locale_t locale) {
  if (point >= 0x10000) return point;
  if (!locale) return point >= 'a' && point <= 'z' ? point - 0x20 : point;
  const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(point), locale));
  return upper < 0x10000 && (upper < 0xD800 || upper > 0xDFFF) ? upper : point;
}

}  // namespace

std::string upper_case_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t locale = unicode_locale();
  for (std::size_t i = 0; i < name.size();) {
    const Decoded decoded = decode(name, i);
    if (decoded.length == 0) return std::string(name);
    if (decoded.point < 0x10000) {
      encode(upper_letter(decoded.point, locale), out);
    } else {
      out.append(name.substr(i, decoded.length));
    }
    i += decoded.length;
  }
  return out;
}

}  // namespace tarnholm::platform
