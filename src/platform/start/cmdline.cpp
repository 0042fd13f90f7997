#include "platform/start/cmdline.h"

#include <string>
#include <vector>

#include "platform/paths/dos_path.h"
#include "platform/host.h"
#include "text/code_page.h"

namespace {

// The parameters as DOS hands them over; word 0 is computed on first use.
std::vector<Str255> g_params;
bool g_haveProgramPath = false;
Str255 g_programPath;

}  // namespace

int CommandLineStart(int argc, char** argv, std::string& error) {
  std::vector<std::string> args = HostArguments(argc, argv);
  g_params.clear();
  g_params.emplace_back();
  g_haveProgramPath = false;
  size_t joined = 0;
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    std::string converted;
    // A name that is not UTF-8 is most likely already in the program's code page.
    if (AppendCp866OfUtf8(converted, arg, '?') & Cp866Invalid) converted = arg;
    joined += (words.empty() ? 0 : 1) + converted.size();
    words.push_back(std::move(converted));
  }
  if (joined > 255) {
    // DOS would cut the line, and with a wildcard expanded by the shell the
    // cut could make another word the output file: refuse instead.
    error = "disklist: the command line is longer than 255 characters";
    return 1;
  }
  // Each argument stays one word, spaces and all: the shell has split and
  // unquoted the line already, and splitting it again would make other paths
  // and another list file of "My Documents".
  // An argument of blanks alone names nothing, as an empty one.
  for (std::string& w : words)
    for (char c : w)
      if (uint8_t(c) > 32) {
        g_params.emplace_back(std::string_view(w));
        break;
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
