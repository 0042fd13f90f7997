// The console writes of the text module: thin calls into the platform console.
#include "platform/runtime/console.h"
#include "text/console_write.h"
#include "text/short_str.h"

bool QuietOutput = false;

void ConsoleWrite(std::string_view s) {
  if (QuietOutput) return;
  // The platform console passes gathered bytes on by itself, so no flush here.
  ConsoleOut(s.size() > 255 ? s.substr(0, 255) : s);
}

void ConsoleWriteLn(std::string_view s) {
  if (QuietOutput) return;
  // The line end shares the 255 bytes: a long text loses its LF, then its CR.
  Str255 line(s);
  line.Append("\r\n");
  ConsoleWrite(line);
}
