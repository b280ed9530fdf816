// Time against input size for each parser of a stranger's request values, each input in the
// shape worst for it, at 4 MiB, 8 MiB ... up to the 64 MiB body limit (the query string and
// cookies at 1 KiB and 8 KiB ... their 8 KiB and 64 KiB limits). Linear parsing shows a ratio
// near 2.0 for each doubling; the check is 2.2 or less. The fastest of several repetitions each,
// in the thread's CPU time: other programs on the machine only ever make a run slower.
//
//   build-bench/bench_parsers          (exit status 1 when a ratio is over 2.2)
//
// Build with -DTARNHOLM_BENCH=ON (target bench_parsers).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
#include "timing.hpp"

namespace {

using namespace tarnholm;
using namespace tarnholm::server;

constexpr double kRatioMax = 2.2;

using tarnholm::bench::fastest_ms;

std::string repeated(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

template <class Parse>
void answered(Parse&& parse) {
  try {
    parse();
  } catch (const BadRequest&) {
  } catch (const OverLimit&) {
  }
}

struct Shape {
  const char* name;
  std::size_t smallest;
  std::size_t largest;
  std::function<std::string(std::size_t)> make;  // the input of that size
  std::function<void(const std::string&)> parse;
};

}  // namespace

int main() {
  // Every large block from the system afresh, at every size: glibc otherwise serves blocks under
  // 32 MiB from memory a previous run touched and larger ones fresh, and the page faults of the
  // larger ones would show as a jump in the ratio that is the allocator's, not the parser's.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  const std::vector<Shape> shapes = {
      {"multipart: disposition of ';'", 4u << 20, request_body_max,
       [](std::size_t n) {
         return "--B\r\nContent-Disposition: form-data" + repeated(";", n - 64) +
                "; name=a\r\n\r\nv\r\n--B--";
       },
       [](const std::string& body) { answered([&] { parse_multipart_form(body, "B"); }); }},
      {"multipart: header lines", 4u << 20, request_body_max,
       [](std::size_t n) {
         return "--B\r\n" + repeated("X-A: b;c;d\r\n", n - 64) +
                "Content-Disposition: form-data; name=a\r\n\r\nv\r\n--B--";
       },
       [](const std::string& body) { answered([&] { parse_multipart_form(body, "B"); }); }},
      {"multipart: near-delimiters in a value", 4u << 20, request_body_max,
       [](std::size_t n) {
         return "--B\r\nContent-Disposition: form-data; name=a\r\n\r\n" +
                repeated("\r\n--Bx", n - 64) + "\r\n--B--";
       },
       [](const std::string& body) { answered([&] { parse_multipart_form(body, "B"); }); }},
      {"multipart: file parts", 4u << 20, request_body_max,
       [](std::size_t n) {
         return repeated("--B\r\nContent-Disposition: form-data; name=f; filename=x\r\n\r\n\r\n",
                         n - 8) +
                "--B--";
       },
       [](const std::string& body) { answered([&] { parse_multipart_form(body, "B"); }); }},
      {"urlencoded: one value of '%'", 4u << 20, request_body_max,
       [](std::size_t n) { return "a=" + repeated("%", n - 2); },
       [](const std::string& body) { answered([&] { parse_urlencoded(body); }); }},
      {"urlencoded: 'a&' fields (capped)", 4u << 20, request_body_max,
       [](std::size_t n) { return repeated("a&", n); },
       [](const std::string& body) { answered([&] { parse_urlencoded(body); }); }},
      {"query string of '%'", 1024, 8 * 1024,
       [](std::size_t n) { return "/x?a=" + repeated("%", n - 5); },
       [](const std::string& target) {
         Request req;
         req.method = "GET";
         req.target = target;
         answered([&] { RequestValues::from_request(req, ""); });
       }},
      {"cookies: 'a=1; ' without the session", 8 * 1024, request_head_max,
       [](std::size_t n) { return repeated("a=1; ", n); },
       [](const std::string& cookies) {
         Request req;
         req.set_header("Cookie", cookies);
         read_web_session(req, "key");
       }},
  };
  bool linear = true;
  for (const auto& shape : shapes) {
    std::printf("%s\n", shape.name);
    double first = 0, previous = 0;
    int doublings = 0;
    for (std::size_t size = shape.smallest; size <= shape.largest; size *= 2) {
      const std::string input = shape.make(size);
      // Inputs of a few kilobytes take microseconds: many runs make one measurable time.
      const int inner = size < 1024 * 1024 ? 2000 : 1;
      const auto runs = [&] {
        for (int i = 0; i < inner; ++i) shape.parse(input);
      };
      const double ms = fastest_ms(9, runs, tarnholm::bench::Clock::thread_cpu) / inner;
      std::printf("  %10zu bytes %10.3f ms", input.size(), ms);
      if (previous > 0) {
        std::printf("  x%.2f", ms / previous);
        ++doublings;
      } else {
        first = ms;
      }
      std::printf("\n");
      previous = ms;
    }
    // Judged over the whole range, so that one step a busy machine blurred does not decide it:
    // a quadratic parser shows about 4x per doubling on every step.
    const double per_doubling = std::pow(previous / first, 1.0 / doublings);
    std::printf("  per doubling: x%.2f\n", per_doubling);
    if (per_doubling > kRatioMax) linear = false;
  }
  std::printf(linear ? "Every parser linear (2x input, at most %.1fx time).\n"
                     : "A parser grew faster than %.1fx per doubling.\n",
              kRatioMax);
  return linear ? 0 : 1;
}
