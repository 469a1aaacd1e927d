// The splash window shown while the main window is made.
#pragma once

#include <QWidget>

namespace zv {

class TLoadFm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 260;
    static constexpr int kFadeMs = 1000;

    // picturePath: the splash picture (SVG or PNG); drawn by hand when missing.
    explicit TLoadFm(const QString& picturePath, QWidget* parent = nullptr);

    // Fades out over kFadeMs, then deletes itself.
    void FadeOut();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString picturePath_;
};

}  // namespace zv
