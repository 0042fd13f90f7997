#include "driver/params.h"

#include "platform/start/cmdline.h"
#include "text/strings.h"

namespace {

// Calls visit(word) for every word of the command line in order until it
// returns true; returns whether it did. Each parameter is one word, as the
// shell handed it over: a space inside it is part of the name.
template <typename Visit>
bool AnyWord(Visit visit) {
  int count = ParamCount();
  for (int i = 1; i <= count; i++) {
    Str255 word = ParamStr(i);
    if (!word.Empty() && visit(word)) return true;
  }
  return false;
}

bool IsPositional(const Str255& word) { return !word.Empty() && word.At(1) != '/' && word.At(1) != '-'; }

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

Str255 PositionalParam(int16_t n) { return UpperStr(PositionalParamAsTyped(n)); }

Str255 PositionalParamAsTyped(int16_t n) {
  Str255 result;
  int16_t found = 0;
  AnyWord([&](const Str255& word) {
    if (!IsPositional(word)) return false;
    found++;
    if (found < n) return false;
    result = WithDosSeparators(word);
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
  return AnyWord([&](const Str255& w) { return UpperStr(TrimBoth(w)) == wanted; });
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

Str255 SwitchValue(std::string_view prefix) { return UpperStr(SwitchValueAsTyped(prefix)); }

Str255 SwitchValueAsTyped(std::string_view prefix) {
  Str255 wanted = UpperStr(TrimBoth(prefix));
  Str255 result;
  AnyWord([&](const Str255& w) {
    if (UpperStr(w).View().substr(0, wanted.Length()) != wanted.View()) return false;
    result = Str255(w.View().substr(wanted.Length()));
    return true;
  });
  return result;
}
