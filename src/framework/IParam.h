#pragma once
// One automatable parameter. The value is held in the parameter's own units; hosts and controls
// speak normalised values in [0, 1], mapped linearly.

#include <string>

class IParam
{
public:
  enum EParamType { kTypeNone, kTypeBool, kTypeInt, kTypeDouble };

  IParam() = default;

  // Bool keeps no label and always carries the display texts "off" and "on".
  void InitBool(const char* name, bool defaultValue, const char* label = "");
  void InitInt(const char* name, int defaultValue, int minValue, int maxValue, const char* label = "");
  void InitDouble(const char* name, double defaultValue, double minValue, double maxValue,
                  double step, const char* label = "");

  // A host set in the parameter's own units: limited to the range, never stepped.
  void Set(double value);
  // An editor or normalised host set: mapped, Bool and Int rounded to the step, limited to max.
  void SetNormalized(double normalized);

  double Value() const { return mValue; }
  int Int() const { return static_cast<int>(mValue); }
  bool Bool() const { return mValue >= 0.5; }

  double GetNormalized() const { return GetNormalized(mValue); }
  double GetNormalized(double value) const;
  double GetNonNormalized(double normalized) const;

  // Host text: the display text of the value's whole-number part when there is one (and
  // withDisplayText is set), else the number with the display precision.
  void GetDisplayForHost(char* out, int outSize, bool withDisplayText = true) const;
  std::string GetDisplayForHost(bool withDisplayText = true) const;
  const char* GetDisplayText(int value) const;
  int NDisplayTexts() const;

  const char* GetNameForHost() const { return mName; }
  const char* GetLabelForHost() const { return mLabel; }
  EParamType Type() const { return mType; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetStep() const { return mStep; }
  double GetDefault() const { return mDefault; }
  int GetPrecision() const { return mDisplayPrecision; }
  double GetShape() const { return mShape; }

private:
  void SetNameAndLabel(const char* name, const char* label);

  EParamType mType = kTypeNone;
  double mValue = 0.0;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  double mShape = 1.0;
  int mDisplayPrecision = 0;
  char mName[32] = "";
  char mLabel[32] = "";
  bool mHasBoolTexts = false;
};
