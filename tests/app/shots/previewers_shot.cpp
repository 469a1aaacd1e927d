// Two conversion previews of 1080p outputs as they open on a 1600x1000 screen:
// fitted to the free area and cascaded, taken from a real X server into
// OUTPUT_FOLDER/previewers_1600x1000.png (the whole screen).
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <future>
#include <memory>

#include "app/shots/shot_kit.h"
#include "player/ui/previewer.h"
#include "render/bitmap_image.h"
#include "runtime/bitmap.h"

namespace {

// A 1920x1080 output picture with its name written large.
std::unique_ptr<zv::TBitmap> OutputPicture(const QString& name, QColor from, QColor to) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(120);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, name + "\n1920x1080");
    p.end();
    return zv::ImageToBitmap(image);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return zv::shots::Usage(argv[0]);
    QApplication app(argc, argv);
    const QString out = zv::shots::SetUp(app, argv[1]);
    auto a = OutputPicture(QStringLiteral("第一个任务"), QColor(30, 80, 160), QColor(20, 150, 120));
    auto b = OutputPicture(QStringLiteral("第二个任务"), QColor(150, 60, 40), QColor(190, 150, 40));
    // Each names its task's file in the caption, beside the picture's time.
    zv::TPreviewer first("/home/user/视频/旅行记录.mp4"), second("/home/user/视频/家庭聚会.mov");
    // Each from a worker, as the engine hands its pictures over.
    for (auto [previewer, bitmap] : {std::pair{&first, a.get()}, std::pair{&second, b.get()}}) {
        auto done = std::async(std::launch::async,
                               [=] { return previewer->ShowPicture(bitmap, 1, 12'345'000); });
        zv::shots::SpinUntil(
            [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
    zv::shots::Settle(800);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0);
    const QString path = out + "/previewers_1600x1000.png";
    const bool ok = !shot.isNull() && shot.save(path, "PNG");
    for (zv::TPreviewer* p : {&first, &second}) {
        const QRect g = p->Window()->frameGeometry();
        std::printf("preview at %d,%d %dx%d (picture %dx%d)\n", g.x(), g.y(), g.width(), g.height(),
                    p->Picture().width(), p->Picture().height());
    }
    const QRect area = screen->availableGeometry();
    std::printf("%s %s, screen free area %dx%d\n", ok ? "saved" : "FAILED", qPrintable(path),
                area.width(), area.height());
    return ok ? 0 : 1;
}
