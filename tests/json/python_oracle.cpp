/*
 * Runs a Python script over a list of inputs and returns its outputs. The inputs go into one file,
 * separated by zero bytes, whose path is the script's only argument; its standard output is split
 * the same way. The result is empty if the script cannot be started or exits with an error.
 */
#include "json/python_oracle.hpp"

#include <cstdio>
#include <filesystem>

#include "support/temp_folder.hpp"

namespace tarnholm::test {

std::vector<std::string> run_python(const std::string& script,
                                    const std::vector<std::string>& inputs) {
  // A folder of its own per call: callers on several threads never read each other's files.
  const testing_support::TempFolder folder("tarnholm-oracle-");
  std::string joined;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i) joined.push_back('\0');
    joined += inputs[i];
  }
  const std::filesystem::path input_path = folder.write("inputs.bin", joined);
  const std::filesystem::path script_path = folder.write("script.py", script);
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
        // For the last piece nul is npos, and the huge count makes substr take the rest. Empty
        // output therefore gives one empty string.
        outputs.push_back(all.substr(start, nul - start));
        if (nul == std::string::npos) break;
        start = nul + 1;
      }
    }
  }
  return outputs;
}

}  // namespace tarnholm::test
