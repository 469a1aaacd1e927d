// How a row draws its texts and buttons: a long name ends in an ellipsis
// with the whole name as its tooltip, profile names wrap only at spaces, and
// the hover buttons stay inside the visible part of the row.
#include <QLabel>
#include <QTextLayout>
#include <QToolButton>

#include "list_fixture.h"
#include "profiles/entities.h"

namespace zv::test {
namespace {

// The lines a word-wrapped label shows its text in.
QStringList WrappedLines(const QLabel& label) {
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.width());
        lines << label.text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

TEST_F(ListTest, RowTextsAreElidedOrWrappedWhole) {
    const std::string longName =
        "一段很长很长的文件名称_会议录像_第二部分_最终剪辑版本_2027年1月2日.mp4";
    AddAndWait({MakeMedia(dir.file(longName), VideoAudio(0.4, "mpeg4", "aac"))});
    TVidoeItemFrm* row = list->Row(0);
    const QString shown = row->lblSourceName()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(row->lblSourceName()->fontMetrics().horizontalAdvance(shown),
              row->lblSourceName()->width());
    EXPECT_EQ(row->lblSourceName()->toolTip().toStdString(), longName);

    auto profile = FastProfile();
    profile->FullName = "MP4 视频 (H.264/AAC) 高清";
    list->SelectAll();
    list->OnProfileChosen(profile.get());
    const QStringList lines = WrappedLines(*row->lblProfileName());
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& l : lines) {
        EXPECT_FALSE(l.endsWith("H.") || l.endsWith("(H.") || l.startsWith("264"))
            << lines.join('|').toStdString();
    }
    // What the user reads is the name itself (the joiners do not show).
    QString read = row->lblProfileName()->text();
    read.remove(QChar(0x2060));
    EXPECT_EQ(read.toStdString(), profile->FullName);
}

TEST_F(ListTest, HoverButtonsStayInsideTheVisibleRow) {
    AddAndWait(MakeClips(1));
    TVidoeItemFrm* row = list->Row(0);
    // The columns together wider than the row (a narrow window).
    std::vector<int> wide{108, 400, 60, 80, 166, 68, 100};
    row->SetColumnWidths(wide);
    row->resize(600, row->height());
    for (QToolButton* b : {row->btnUp(), row->btnDel(), row->btnDown()}) {
        EXPECT_LE(b->geometry().right(), row->width() - 1) << b->objectName().toStdString();
        EXPECT_GE(b->x(), 0);
    }
}

}  // namespace
}  // namespace zv::test
