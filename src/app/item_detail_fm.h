// The media detail window: the probe's information text of an item, shown when
// its thumbnail is clicked.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace zv {

class TItmDetailFM : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 464;
    static constexpr int kClientHeight = 262;

    // owner: the main window; the window is centred on it when shown.
    explicit TItmDetailFM(QWidget* owner);

    // Nothing while this is the active window; otherwise shows text ("No
    // Datas" when empty) and the window, not modal.
    void ShowDetail(const QString& text);

    QPlainTextEdit* mmoMdInfo() const { return mmoMdInfo_; }

  protected:
    void showEvent(QShowEvent* event) override;
    // Whether the user is in this window now; tests may answer for the desktop.
    virtual bool IsActive() const;

  private:
    QPlainTextEdit* mmoMdInfo_;
};

}  // namespace zv
