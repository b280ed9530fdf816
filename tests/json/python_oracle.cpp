#include "json/python_oracle.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarnholm::test {

std::vector<std::string> run_python(const std::string& script,
                                    const std::vector<std::string>& inputs) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path();
  const std::string stem = "tarnholm_oracle_" + std::to_string(::getpid());
  const fs::path input_path = dir / (stem + ".in");
  const fs::path script_path = dir / (stem + ".py");
  {
    std::ofstream in(input_path, std::ios::binary);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (i) in.put('\0');
      in << inputs[i];
    }
    std::ofstream py(script_path, std::ios::binary);
    py << script;
  }
  const std::string command =
      "python3 '" + script_path.string() + "' '" + input_path.string() + "' 2>/dev/null";
  std::vector<std::string> outputs;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::string all;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, n);
    if (::pclose(pipe) == 0) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t nul = all.find('\0', start);
        outputs.push_back(all.substr(start, nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
      }
    }
  }
  fs::remove(input_path);
  fs::remove(script_path);
  return outputs;
}

}  // namespace tarnholm::test
