/*
 * Fills the drop-down lists and turns stored values into positions in them, with -1 standing for
 * no match.
 */
#include "profiles/ui/panel_boxes.h"

#include <QComboBox>

namespace zv {

QComboBox* MakeBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setEnabled(false);
    return box;
}

void FillBox(QComboBox* box, const TOptList& list, int position) {
    box->clear();
    if (!list) return;
    for (const std::string& s : *list) box->addItem(QString::fromStdString(s));
    // Qt selects entry 0 when the first entry goes into an empty box, so -1 must be set explicitly
    // to show no selection.
    box->setCurrentIndex(position);
}

int PositionIn(const TOptList& list, const std::string& text) {
    return list ? list->IndexOf(text) : -1;
}

int AspectPosition(const TOptList& values, const std::string& aspect) {
    return aspect.empty() ? 0 : PositionIn(values, aspect);
}

}  // namespace zv
