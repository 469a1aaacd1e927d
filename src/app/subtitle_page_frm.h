// The effects editor's "字幕" page: a subtitle file or a source track, burnt
// or kept, the size of burnt text; and the burnt look laid over the preview
// panel, on the part of the picture the output keeps. It shows and wires the
// editor's TSubtitlePage, which holds every rule.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zv {

class TSubtitlePage;

// Draws the burnt look over the preview, scaled into the output's part of the picture.
class TSubtitleOverlay : public QWidget {
  public:
    explicit TSubtitleOverlay(QWidget* panel);
    void SetLook(QImage look);
    const QImage& LookImage() const { return look_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage look_;
};

class TSubtitlePageFrm : public QWidget {
    Q_OBJECT

  public:
    // page: the editor's model; panel: the preview panel the look is laid over.
    TSubtitlePageFrm(TSubtitlePage& page, QWidget* panel, QWidget* parent = nullptr);

    // The part of the preview panel that becomes the output picture, and the
    // crop it stands for (percent of the left, top, right and bottom sides).
    void Place(const QRect& area, long double left, long double top, long double right,
               long double bottom);
    // The preview shows time t (µs): the look follows.
    void ShowTime(int64_t t);
    // Show the page's state.
    void Sync();

    // Answers the file dialog in place of a user (tests); empty: the dialog.
    std::function<QString()> FileDialog;

    TSubtitleOverlay* Overlay() const { return overlay_; }

    QRadioButton *rbSubNone = nullptr, *rbSubFile = nullptr, *rbSubTrack = nullptr;
    QLineEdit* editSubFile = nullptr;
    QPushButton* btnSubFile = nullptr;
    QComboBox* cbbSubTrack = nullptr;
    QRadioButton *rbSubBurn = nullptr, *rbSubKeep = nullptr;
    QSpinBox* editSubSize = nullptr;
    QLabel* lblSubInfo = nullptr;
    QPushButton *sbtbtnSubOK = nullptr, *sbtbtnSubCancel = nullptr;

  private:
    void Wire();
    void FileClicked();
    void ShowLook();

    TSubtitlePage& page_;
    TSubtitleOverlay* overlay_;
    bool syncing_ = false;
};

}  // namespace zv
