// Compile-time parsing of GUID text, so that identifier tables can be written
// in the registry form that documentation gives.
#pragma once

#include <guiddef.h>

namespace sonavire {

namespace guid_detail {
constexpr unsigned Hex(char c) {
  return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10) : unsigned(c - 'A' + 10);
}
constexpr unsigned long Bits(const char* s, int digits) {
  unsigned long v = 0;
  for (int i = 0; i < digits; ++i) v = v * 16 + Hex(s[i]);
  return v;
}
}  // namespace guid_detail

constexpr GUID GuidFromString(const char (&s)[39]) {
  using guid_detail::Bits;
  GUID g{};
  g.Data1 = Bits(s + 1, 8);
  g.Data2 = static_cast<unsigned short>(Bits(s + 10, 4));
  g.Data3 = static_cast<unsigned short>(Bits(s + 15, 4));
  g.Data4[0] = static_cast<unsigned char>(Bits(s + 20, 2));
  g.Data4[1] = static_cast<unsigned char>(Bits(s + 22, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(Bits(s + 25 + 2 * i, 2));
  return g;
}

}  // namespace sonavire
