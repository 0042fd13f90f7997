/*
 * Converts between code page 866 bytes and Unicode, one character or a whole string at a time.
 * Bytes below 80h mean the same on both sides; the upper half goes through one table, indexed to
 * reach Unicode and searched to come back. The string functions add to the end of out and keep
 * what it already holds. The only shared data is that constant table, so calls need no particular
 * order.
 */
#include "text/code_page.h"

namespace {

// Code points of the bytes 80h-FFh.
constexpr uint16_t kHigh[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

}  // namespace

size_t EncodeUtf8(uint32_t u, char* out) {
  if (u < 0x80) {
    out[0] = char(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = char(0xC0 | (u >> 6));
    out[1] = char(0x80 | (u & 0x3F));
    return 2;
  }
  // Example: 2116h splits into 2, 04h and 16h and gives E2 84 96. A surrogate also passes through
  // here as three bytes, since nothing checks for it.
  if (u < 0x10000) {
    out[0] = char(0xE0 | (u >> 12));
    out[1] = char(0x80 | ((u >> 6) & 0x3F));
    out[2] = char(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (u >> 18));
  out[1] = char(0x80 | ((u >> 12) & 0x3F));
  out[2] = char(0x80 | ((u >> 6) & 0x3F));
  out[3] = char(0x80 | (u & 0x3F));
  return 4;
}

uint32_t Cp866ToUnicode(uint8_t c) { return c < 0x80 ? c : kHigh[c - 0x80]; }

int UnicodeToCp866(uint32_t u) {
  if (u < 0x80) return int(u);
  // The two letter runs that lie in order in the table are answered by arithmetic: 442h gives E0h
  // + 2 = E2h. Everything else needs the search below.
  if (u >= 0x410 && u <= 0x43F) return int(0x80 + (u - 0x410));
  if (u >= 0x440 && u <= 0x44F) return int(0xE0 + (u - 0x440));
  for (int i = 0; i < 128; i++)
    if (kHigh[i] == u) return 0x80 + i;
  return -1;
}

void AppendUtf8OfCp866(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += char(c);
    } else {
      char bytes[4];
      out.append(bytes, EncodeUtf8(kHigh[c - 0x80], bytes));
    }
  }
}

int AppendCp866OfUtf8(std::string& out, std::string_view s, char replacement) {
  int flags = 0;
  size_t i = 0, n = s.size();
  while (i < n) {
    // A run of ASCII, most names whole, goes over at once.
    size_t run = i;
    while (run < n && static_cast<unsigned char>(s[run]) < 0x80) run++;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A stray continuation byte (80h to BFh) or a byte from F8h up gives 0; ok is then false and
    // cp goes unused.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    // A character cut off by the end of s fails here, before the loop could read past it.
    bool ok = len != 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; k++) {
      unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Overlong forms, surrogates and values past Unicode are not valid UTF-8.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
               (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      ok = false;
    if (!ok) {
      out += replacement;
      flags |= Cp866Invalid;
      // Only the lead byte is passed over, so C3h followed by 'A' gives one replacement and keeps
      // the 'A'.
      i++;
      continue;
    }
    int b = UnicodeToCp866(cp);
    if (b < 0) {
      out += replacement;
      flags |= Cp866Missing;
    } else {
      out += char(b);
    }
    i += size_t(len);
  }
  return flags;
}
