// Option presets: named sets of generic options, built in or read from files.
#pragma once

#include <string>
#include <vector>

#include "engine/task.h"

namespace zv {

// The built-in preset of that name (letter case ignored), or null.
const TOptionsPreset* FindBuiltinPreset(const std::string& name);

}  // namespace zv
