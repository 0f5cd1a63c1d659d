/*
 * Each Init call sets type, range, step, default and display precision together, and the other
 * methods rely on them. Set only clamps, while SetNormalized goes through GetNonNormalized, which
 * also rounds Bool and Int values. The display methods format the stored value, preferring a
 * Bool's texts when asked.
 */
#include "framework/IParam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

void IParam::SetNameAndLabel(const char* name, const char* label)
{
  // Longer text is cut to 31 characters plus the terminator, and null becomes an empty string.
  std::snprintf(mName, sizeof mName, "%s", name ? name : "");
  std::snprintf(mLabel, sizeof mLabel, "%s", label ? label : "");
}

void IParam::InitBool(const char* name, bool defaultValue, const char* /*label*/)
{
  // Bools show their own texts; a unit label would only repeat them.
  SetNameAndLabel(name, "");
  mType = kTypeBool;
  mMin = 0.0;
  mMax = 1.0;
  mStep = 1.0;
  mDisplayPrecision = 0;
  mDefault = mValue = defaultValue ? 1.0 : 0.0;
  mHasBoolTexts = true;
}

void IParam::InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label)
{
  SetNameAndLabel(name, label);
  mType = kTypeInt;
  mMin = minValue;
  // A maximum below the minimum collapses the range to minValue, which keeps the bounds valid for
  // std::clamp.
  mMax = std::max(minValue, maxValue);
  mStep = 1.0;
  mDisplayPrecision = 0;
  mDefault = mValue = std::clamp<double>(defaultValue, mMin, mMax);
  mHasBoolTexts = false;
}

void IParam::InitDouble(const char* name, double defaultValue, double minValue, double maxValue,
                        double step, const char* label)
{
  SetNameAndLabel(name, label);
  mType = kTypeDouble;
  mMin = minValue;
  mMax = std::max(minValue, maxValue);
  mStep = step;
  mDefault = mValue = std::clamp(defaultValue, mMin, mMax);
  mHasBoolTexts = false;
  // Enough decimals to print the step as a whole number of units, at most six.
  mDisplayPrecision = 0;
  // Multiplies by ten until the step is whole: 0.25 goes to 2.5 and then 25, giving two decimals.
  // The tolerance absorbs binary rounding error.
  for (double s = step; mDisplayPrecision < 6; s *= 10.0, ++mDisplayPrecision)
    if (std::fabs(s - std::round(s)) < 1e-9 * std::max(1.0, std::fabs(s)))
      break;
}

void IParam::Set(double value)
{
  mValue = std::clamp(value, mMin, mMax);
}

double IParam::GetNonNormalized(double normalized) const
{
  double v = mMin + normalized * (mMax - mMin);
  // Rounds to the nearest step: on an Int range of 0 to 10, 0.26 maps to 2.6 and becomes 3.
  if (mType == kTypeBool || mType == kTypeInt)
    v = mStep * std::floor(v / mStep + 0.5);
  return std::min(v, mMax);
}

void IParam::SetNormalized(double normalized)
{
  mValue = GetNonNormalized(normalized);
}

double IParam::GetNormalized(double value) const
{
  const double v = std::clamp(value, mMin, mMax);
  // A collapsed range would divide by zero, so it reports 0.
  if (mMax <= mMin)
    return 0.0;
  return (v - mMin) / (mMax - mMin);
}

int IParam::NDisplayTexts() const
{
  return mHasBoolTexts ? 2 : 0;
}

const char* IParam::GetDisplayText(int value) const
{
  if (!mHasBoolTexts)
    return nullptr;
  if (value == 0)
    return "off";
  if (value == 1)
    return "on";
  return nullptr;
}

void IParam::GetDisplayForHost(char* out, int outSize, bool withDisplayText) const
{
  // There is no room even for a terminator, so out is left untouched.
  if (outSize <= 0)
    return;
  if (withDisplayText)
  {
    const char* text = GetDisplayText(static_cast<int>(mValue));
    if (text)
    {
      std::snprintf(out, static_cast<size_t>(outSize), "%s", text);
      return;
    }
  }
  if (mDisplayPrecision == 0)
    std::snprintf(out, static_cast<size_t>(outSize), "%d", static_cast<int>(mValue));
  else
    std::snprintf(out, static_cast<size_t>(outSize), "%.*f", mDisplayPrecision, mValue);
}

std::string IParam::GetDisplayForHost(bool withDisplayText) const
{
  char buf[64];
  GetDisplayForHost(buf, sizeof buf, withDisplayText);
  return buf;
}
