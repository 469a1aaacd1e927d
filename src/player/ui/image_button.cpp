/*
 * Builds flat tool buttons and stores the shown picture's index on the button itself, as a dynamic
 * property.
 */
#include "player/ui/image_button.h"

#include <QToolButton>
#include <QVariant>

#include "player/ui/play_control_frm.h"

namespace zv {

namespace {

constexpr const char* kImageProperty = "zvImageIndex";

}  // namespace

QToolButton* SmallButton(QWidget* parent, const char* name, const char* hint, QSize size) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    if (hint) b->setToolTip(U8(hint));
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(size);
    return b;
}

void SetImage(QToolButton* button, int index) {
    const QVariant shown = button->property(kImageProperty);
    // An unset property also converts to 0, so without isValid a first request for index 0 would
    // be skipped.
    if (shown.isValid() && shown.toInt() == index) return;
    button->setProperty(kImageProperty, index);
    button->setIcon(PlayControlIcon(index));
}

int ImageIndex(const QToolButton* button) { return button->property(kImageProperty).toInt(); }

}  // namespace zv
