// Rows that the list's loader fills: a phone's portrait clip shows its
// upright size and picture, and idle rows keep their thumbnails but no
// decoder threads.
#include <QImage>
#include <filesystem>
#include <fstream>

#include "item/media_item.h"
#include "list_fixture.h"
#include "probe/probe.h"

namespace zv::test {
namespace {

// Threads of the process other than Qt's own pool (which scales pictures and
// lets its threads go after a while; there are never more than processors).
std::vector<std::string> OwnThreads() {
    std::vector<std::string> names;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(t.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name != "Thread (pooled)") names.push_back(name);
    }
    return names;
}

TEST_F(ListTest, LoadedRowsAreUprightAndHoldNoDecoders) {
    MediaSpec spec;
    spec.seconds = 0.4;
    spec.video = Video("libx264", 320, 176, 25, "yuv420p");
    spec.video->source = "color=c=blue";
    spec.video->filters = "drawbox=x=0:y=0:w=iw/4:h=ih/4:color=red:t=fill";
    const std::string stored = MakeMedia(dir.file("stored.mp4"), spec);
    std::vector<std::string> files = {CopyWithDisplayMatrix(stored, dir.file("portrait.mp4"), 90)};
    MediaSpec hd = VideoAudio(0.4);
    hd.video = Video("libx264", 1280, 720, 25);
    for (int i = 0; i < 4; ++i)
        files.push_back(MakeMedia(dir.file("hd" + std::to_string(i) + ".mp4"), hd));

    const size_t before = OwnThreads().size();
    AddAndWait(files);
    ASSERT_EQ(list->RowCount(), 5);
    // The loader thread was there before; the rows add none.
    EXPECT_LE(OwnThreads().size(), before);

    for (int i = 0; i < list->RowCount(); ++i) {
        TMediaItem& item = list->Row(i)->Item();
        ASSERT_NE(item.Probe(), nullptr);
        EXPECT_EQ(item.Probe()->VideoCodecContext(), nullptr) << i;
        ASSERT_NE(item.Thumbnail(), nullptr) << i;
        EXPECT_LE(std::max(item.Thumbnail()->Width(), item.Thumbnail()->Height()), kThumbnailBox);
        if (item.Info().SourceName != "portrait.mp4") continue;
        EXPECT_EQ(item.Info().VideoSizeText, "176x320");
        EXPECT_EQ(item.Thumbnail()->Width(), 176);
        EXPECT_EQ(item.Thumbnail()->Height(), 320);
        // The row's picture: turned clockwise, the red corner at the top right.
        const QImage& shown = list->Row(i)->ThumbnailImage();
        ASSERT_FALSE(shown.isNull());
        const QRgb right = shown.pixel(shown.width() / 2 + 8, 6);
        const QRgb left = shown.pixel(shown.width() / 2 - 8, 6);
        EXPECT_GT(qRed(right), 150);
        EXPECT_LT(qBlue(right), 100);
        EXPECT_GT(qBlue(left), 150);
    }
}

}  // namespace
}  // namespace zv::test
