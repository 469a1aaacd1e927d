// A further profile of a row, shown as a line under it: the profile (a click
// offers another), its output extension, its estimated size and a button that
// removes it.
#pragma once

#include <QPoint>
#include <QWidget>
#include <vector>

class QLabel;
class QToolButton;

namespace zv {

class TMediaItem;

class TExtraProfileLine : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kLineHeight = 24;

    // extra: one of the row item's further profiles; number counts from 1.
    TExtraProfileLine(TMediaItem* extra, int number, const QString& removePicture,
                      QWidget* parent = nullptr);

    TMediaItem* Extra() const { return extra_; }
    void ShowTexts();
    // Left edges follow the list header's column widths.
    void SetColumnWidths(const std::vector<int>& widths);
    // While the row converts nothing is removed or changed.
    void SetLocked(bool locked);

    QLabel* lblCaption() const { return lblCaption_; }
    QLabel* lblProfileName() const { return lblProfileName_; }
    QLabel* lblExt() const { return lblExt_; }
    QLabel* lblSize_C() const { return lblSize_C_; }
    QToolButton* btnRemove() const { return btnRemove_; }

  signals:
    // The profile name was clicked: another profile is offered at that point.
    void ProfileMenuRequested(TMediaItem* extra, QPoint globalPos);
    void RemoveRequested(TMediaItem* extra);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Layout();

    TMediaItem* extra_;
    bool locked_ = false;
    std::vector<int> widths_;
    QLabel* lblCaption_;
    QLabel* lblProfileName_;
    QLabel* lblExt_;
    QLabel* lblSize_C_;
    QToolButton* btnRemove_;
};

}  // namespace zv
