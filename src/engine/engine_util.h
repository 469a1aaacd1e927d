// Small helpers shared by the engine's files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/component.h"
#include "runtime/text.h"

namespace zv {

bool EngineLibsLoaded();
// Level is a TLogLevel.
void EngineLog(TObject* sender, int level, const std::string& msg);

// Whole-text conversions in the manner of the class library: leading and
// trailing blanks allowed, "$" or "0x" for hexadecimal; anything else raises
// ConvertException.
int StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
double StrToFloat(const std::string& s);
// Like strtol with base 0 from *p; *p moves past the digits.
long ReadLong(const char*& p);

}  // namespace zv
