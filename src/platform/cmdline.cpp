#include "platform/cmdline.h"

#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/host.h"
#include "text/code_page.h"

namespace {

// The parameters as DOS hands them over; word 0 is computed on first use.
std::vector<Str255> g_params;
bool g_haveProgramPath = false;
Str255 g_programPath;

}  // namespace

int CommandLineStart(int argc, char** argv, std::string& error) {
  std::string line;
  std::vector<std::string> args = HostArguments(argc, argv);
  for (size_t i = 0; i < args.size(); i++) {
    if (i > 0) line += ' ';
    const std::string& arg = args[i];
    std::string converted;
    // A name that is not UTF-8 is most likely already in the program's code page.
    if (AppendCp866OfUtf8(converted, arg, '?') & Cp866Invalid)
      line += arg;
    else
      line += converted;
  }
  g_params.clear();
  g_params.emplace_back();
  g_haveProgramPath = false;
  if (line.size() > 255) {
    // DOS would cut the line, and with a wildcard expanded by the shell the
    // cut could make another word the output file: refuse instead.
    error = "disklist: the command line is longer than 255 characters";
    return 1;
  }
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && uint8_t(line[i]) <= 32) i++;
    size_t start = i;
    while (i < line.size() && uint8_t(line[i]) > 32) i++;
    if (i > start) g_params.emplace_back(std::string_view(line).substr(start, i - start));
  }
  return 0;
}

int ParamCount() { return g_params.empty() ? 0 : int(g_params.size()) - 1; }

Str255 ParamStr(int i) {
  if (i == 0) {
    if (!g_haveProgramPath) {
      std::string host = HostExecutablePath();
      g_programPath = "";
      if (!host.empty()) g_programPath = std::string_view(DosPathOfHost(host));
      g_haveProgramPath = true;
    }
    return g_programPath;
  }
  if (i < 0 || i >= int(g_params.size())) return Str255();
  return g_params[size_t(i)];
}
