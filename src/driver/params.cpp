#include "driver/params.h"

#include "platform/cmdline.h"
#include "text/strings.h"

namespace {

// Calls visit(word) for every word of the command line in order until it
// returns true; returns whether it did. The words are those of
// CommandLineText, but read from each parameter: the joined text puts a space
// before every parameter, so a 255-character command line would lose its last
// character to the cut.
template <typename Visit>
bool AnyWord(Visit visit) {
  int count = ParamCount();
  for (int i = 1; i <= count; i++) {
    Str255 param = ParamStr(i);
    int16_t index = 0;
    while (index != -1) {
      index++;
      Str255 word = GetWord(param, index, ParamDelimiters);
      if (!word.Empty() && visit(word)) return true;
    }
  }
  return false;
}

// A path as a Linux user types it: '/' inside it is '\\', and a run of
// separators is one, so that the lists hold single backslashes.
Str255 WithDosSeparators(const Str255& word) {
  Str255 out;
  for (char c : word.View()) {
    if (c == '/') c = '\\';
    if (c == '\\' && !out.Empty() && out.Last() == '\\') continue;
    out.Append(c);
  }
  return out;
}

}  // namespace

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
  Str255 result;
  int16_t found = 0;
  AnyWord([&](const Str255& w) {
    Str255 word = TrimBoth(w);
    if (word.Empty() || word.At(1) == '/' || word.At(1) == '-') return false;
    found++;
    if (found < n) return false;
    result = UpperStr(WithDosSeparators(word));
    return true;
  });
  return result;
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
  // An empty name matches the empty word that ends every search.
  if (wanted.Empty()) return true;
  return AnyWord([&](const Str255& w) { return UpperStr(w) == wanted; });
}

Str255 SwitchWord(int16_t n) {
  Str255 result;
  int16_t found = 0;
  AnyWord([&](const Str255& w) {
    if (w.At(1) != '/' || ++found < n) return false;
    result = w;
    return true;
  });
  return result;
}

Str255 SwitchValue(std::string_view prefix) {
  Str255 wanted = UpperStr(TrimBoth(prefix));
  Str255 result;
  AnyWord([&](const Str255& w) {
    Str255 word = UpperStr(w);
    if (word.View().substr(0, wanted.Length()) != wanted.View()) return false;
    result = Str255(word.View().substr(wanted.Length()));
    return true;
  });
  return result;
}
