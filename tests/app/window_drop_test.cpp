// Files and folders dropped from a file manager (text/uri-list): the files
// are added, the folders searched for media files, other things left out.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <set>

#include "app_fixture.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

// Sends drag and drop events straight to the window's list host, without a real drag, and checks
// the outcome. The first test drops two files, a folder and a web address, then waits for the
// rows, which are added while events run. The second offers plain text and expects a refusal.
// Window and temporary folder come from the fixture.
TEST_F(AppTest, ADropOfSeveralFilesAndFoldersAddsTheirMedia) {
    std::filesystem::create_directories(dir.file("dropped/inner"));
    const std::string a = test::MakeMedia(dir.file("a.mp4"), test::VideoAudio(0.4));
    const std::string b = test::MakeMedia(dir.file("b b.mp4"), test::VideoAudio(0.4));
    test::MakeMedia(dir.file("dropped/c.mp4"), test::VideoAudio(0.4));
    test::MakeMedia(dir.file("dropped/inner/d.mp4"), test::VideoAudio(0.4));
    test::MakeTextFile(dir.file("dropped/notes.txt"), "not media");

    auto mime = std::make_unique<QMimeData>();
    // As a file manager sends it: percent-encoded file URLs, CRLF separated.
    QByteArray uris;
    // The encoding turns the space of "b b.mp4" into %20, so a row with the plain name shows that
    // it was decoded again.
    for (const std::string& p : {a, b, dir.file("dropped")})
        uris += QUrl::fromLocalFile(QString::fromStdString(p)).toEncoded() + "\r\n";
    uris += "https://example.org/remote.mp4\r\n";
    mime->setData("text/uri-list", uris);
    // Three local entries and the remote one. The folder counts once here, whatever is in it.
    ASSERT_EQ(mime->urls().size(), 4);

    QWidget* target = window->ListHost();
    const QPoint at(20, 20);
    // The events only point to the mime data, so it has to outlive both of them.
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());

    TVideoListFrm* list = window->List();
    // The rows are a, b b, c and d, the last from the nested folder. The text file and the remote
    // address must add none: a fifth row would keep this from becoming true.
    ASSERT_TRUE(SpinUntil([&] { return list->PendingFiles() == 0 && list->RowCount() == 4; }))
        << list->RowCount();
    // A set leaves the row order open. With four rows, a file added twice would still show, as
    // fewer than four names.
    std::set<std::string> names;
    for (int i = 0; i < list->RowCount(); ++i)
        names.insert(list->Row(i)->lblSourceName()->text().toStdString());
    EXPECT_EQ(names, (std::set<std::string>{"a.mp4", "b b.mp4", "c.mp4", "d.mp4"}));
}

TEST_F(AppTest, ADragWithoutFilesIsRefused) {
    QMimeData mime;
    mime.setText("just text");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts as refused, so that an acceptance seen below could only come from the handler.
    enter.setAccepted(false);
    QApplication::sendEvent(window->ListHost(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
}  // namespace zv
