// The drop-down lists both parameter panels fill from the catalog's lists.
#pragma once

#include <string>

#include "profiles/comma_text.h"

class QComboBox;
class QWidget;

namespace zv {

// A drop-down list that takes no typing, disabled until an item is shown.
QComboBox* MakeBox(QWidget* parent, const char* name);

// Fills box with list and selects position (-1: none); an absent list clears it.
void FillBox(QComboBox* box, const TOptList& list, int position);

// The position of text in list, letter case ignored; -1 when absent.
int PositionIn(const TOptList& list, const std::string& text);

// The aspect box's position: the first entry for an item without an aspect.
int AspectPosition(const TOptList& values, const std::string& aspect);

}  // namespace zv
