// The profile chooser: a borderless pop-up with the categories on the left and
// the hovered category's profiles on the right. Selection follows the mouse; a
// click on a profile tells the adapter the choice and hides the window.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

class QFontMetrics;

namespace zv {

class TPfDataAdapter;
class TProfile;

class TFloatConvertForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 492;
    static constexpr int kClientHeight = 409;
    static constexpr int kCategoryWidth = 153;
    static constexpr int kCategoryItemHeight = 34;
    static constexpr int kProfileItemHeight = 44;
    // Below this many profiles the scroll buttons are off.
    static constexpr int kScrollFrom = 9;
    // Descriptions at or above this width are cut to kDescBytes bytes and "..".
    static constexpr int kDescWidthLimit = 451;
    static constexpr int kDescBytes = 48;

    // The category pictures are Resource/category<N>.png and the profile
    // picture Resource/mp4.jpg below the adapter's program folder.
    explicit TFloatConvertForm(TPfDataAdapter* adapter, QWidget* parent = nullptr);

    // Fills the profile list with the profiles of the category of that name
    // (none when the catalog has no such category).
    void FillProfiles(const QString& categoryName);
    // The second line of a profile as drawn with the window's font.
    // A line cut to width, ending in ".." when cut (the list's scroll bar
    // may leave less room than the description rule allows for).
    static QString FitLine(const QFontMetrics& metrics, const QString& line, int width);
    QString DescriptionLine(const TProfile* profile) const;

    // One tick of the up or down timer.
    void ScrollUpTick();
    void ScrollDownTick();

    // The profile at row of the profile list; null outside it.
    const TProfile* ProfileAt(int row) const;

    QWidget* scrlbxCatelog() const { return scrlbxCatelog_; }
    QLabel* spnlCattitle() const { return spnlCattitle_; }
    QListWidget* lstCatelog() const { return lstCatelog_; }
    QWidget* scrlbxProList() const { return scrlbxProList_; }
    QPushButton* btnScrollUP() const { return btnScrollUP_; }
    QListWidget* lstProfiles() const { return lstProfiles_; }
    QPushButton* btnScrollDown() const { return btnScrollDown_; }
    QTimer* tmrScrollUP() const { return tmrScrollUP_; }
    QTimer* tmrSrollDown() const { return tmrSrollDown_; }
    const QPixmap& CategoryPicture(int index) const;
    const QPixmap& ProfilePicture() const { return profilePicture_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CategoryHovered(const QPoint& pos);
    void ProfileHovered(const QPoint& pos);
    void ProfileClicked();
    void SelectProfileRow(int row);

    TPfDataAdapter* adapter_;
    QWidget* scrlbxCatelog_;
    QLabel* spnlCattitle_;
    QListWidget* lstCatelog_;
    QWidget* scrlbxProList_;
    QPushButton* btnScrollUP_;
    QListWidget* lstProfiles_;
    QPushButton* btnScrollDown_;
    QTimer* tmrScrollUP_;
    QTimer* tmrSrollDown_;
    std::vector<QPixmap> slphmglstFCvt_;  // category pictures by TProfileAdp::Icon
    QPixmap noPicture_;
    QPixmap profilePicture_;
    // The last hovered texts; kept for the whole run.
    QString lastCategory_;
    QString lastProfile_;
};

}  // namespace zv
