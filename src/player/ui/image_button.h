// Small helpers of the windows that show the play-control pictures on their
// tool buttons: the small flat button and the picture index kept on it.
#pragma once

#include <QSize>

#include "player/ui/ui_text.h"

class QToolButton;
class QWidget;

namespace zv {

// A flat tool button for a 16-pixel picture; hint: its tool tip (none when null).
QToolButton* SmallButton(QWidget* parent, const char* name, const char* hint, QSize size);

// Shows picture index of the play-control list (PlayControlIcon) on button;
// the index stays on the button for ImageIndex. Nothing when it shows it already.
void SetImage(QToolButton* button, int index);
// The index SetImage gave button; 0 when it gave none.
int ImageIndex(const QToolButton* button);

}  // namespace zv
