#include "driver/params.h"

#include "platform/cmdline.h"
#include "text/strings.h"

Str255 CommandLineText() {
  Str255 line;
  int count = ParamCount();
  for (int i = 1; i <= count; i++) {
    line.Append(' ');
    line.Append(ParamStr(i).View());
  }
  return line;
}

Str255 PositionalParam(int16_t n) {
  Str255 line = CommandLineText();
  int16_t found = 0;
  int16_t index = 0;
  while (index != -1) {
    index++;
    Str255 word = TrimBoth(GetWord(line, index, ParamDelimiters));
    if (!word.Empty() && word.At(1) != '/' && word.At(1) != '-') {
      found++;
      if (found >= n) return UpperStr(word);
    }
  }
  return Str255();
}

Str255 LastPositionalParam() {
  Str255 last;
  for (int16_t n = 1;; n++) {
    Str255 p = PositionalParam(n);
    if (p.Empty()) return last;
    last = p;
  }
}

bool HasSwitch(std::string_view name) {
  Str255 wanted = UpperStr(TrimBoth(name));
  Str255 line = UpperStr(TrimBoth(CommandLineText()));
  int16_t index = 0;
  while (index != -1) {
    index++;
    if (GetWord(line, index, ParamDelimiters) == wanted) return true;
  }
  return false;
}

Str255 SwitchValue(std::string_view prefix) {
  Str255 wanted = UpperStr(TrimBoth(prefix));
  Str255 line = UpperStr(TrimBoth(CommandLineText()));
  int16_t index = 0;
  while (index != -1) {
    index++;
    Str255 word = GetWord(line, index, ParamDelimiters);
    if (word.Length() >= wanted.Length() && word.View().substr(0, wanted.Length()) == wanted.View())
      return Str255(word.View().substr(wanted.Length()));
  }
  return Str255();
}
