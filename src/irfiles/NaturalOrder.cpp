#include "irfiles/NaturalOrder.h"

#include <cctype>

namespace {

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

char Lower(char c)
{
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// <0, 0, >0 as a before, equal to, after b, by numbers and letter case alone.
int CompareNatural(const std::string& a, const std::string& b)
{
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
  {
    if (IsDigit(a[i]) && IsDigit(b[j]))
    {
      // Leading zeros say nothing of the number; then the longer run is the larger number,
      // and runs of one length compare digit by digit. No run is ever converted, so any length
      // of digits is compared right.
      while (i < a.size() && a[i] == '0')
        ++i;
      while (j < b.size() && b[j] == '0')
        ++j;
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei]))
        ++ei;
      while (ej < b.size() && IsDigit(b[ej]))
        ++ej;
      if (ei - i != ej - j)
        return ei - i < ej - j ? -1 : 1;
      for (; i < ei; ++i, ++j)
        if (a[i] != b[j])
          return a[i] < b[j] ? -1 : 1;
      continue;
    }
    const char ca = Lower(a[i]), cb = Lower(b[j]);
    if (ca != cb)
      return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return 0;
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b)
{
  const int c = CompareNatural(a, b);
  return c != 0 ? c < 0 : a < b;
}
