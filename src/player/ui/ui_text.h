// The interface's texts are written in UTF-8 in the source and held in
// std::string elsewhere: U8 makes a QString of either.
#pragma once

#include <QString>
#include <string>

namespace zv {

inline QString U8(const char* s) { return QString::fromUtf8(s); }
inline QString U8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace zv
