/*
 * Sets up every framework parameter from its entry in the parameter table, so names, ranges and
 * defaults are changed there and not here.
 */
#include "shell/Vorlane.h"

void Vorlane::InitParameters()
{
  for (int i = 0; i < kNumParams; ++i)
  {
    const ParamSpec& s = GetParamSpec(i);
    IParam* p = GetParam(i);
    switch (s.kind)
    {
      case ParamKind::Bool:
        // A table default of 0.5 or more means on.
        p->InitBool(s.hostName, s.defaultValue >= 0.5, s.label);
        break;
      case ParamKind::Int:
        p->InitInt(s.hostName, static_cast<int>(s.defaultValue), static_cast<int>(s.min),
                   static_cast<int>(s.max), s.label);
        break;
      case ParamKind::Double:
        p->InitDouble(s.hostName, s.defaultValue, s.min, s.max, s.step, s.label);
        break;
    }
  }
}
