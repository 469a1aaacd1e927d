// From the effects editor to the converted file, as a user works: a clip of
// 2 s to 5 s marked on the time bar, a crop of about 10 % on every side
// dragged with the crop box, a red watermark at 10 %, 80 %, then the batch
// of the list. The output is decoded and compared with the source.
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "app/watermark_sample.h"
#include "app_fixture.h"
#include "item/media_item.h"
#include "probe/probe.h"

namespace zv {
namespace {

using test::AppTest;
using test::SpinUntil;

constexpr int64_t kSecond = 1'000'000;
constexpr int kFps = 25;

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void DragBox(TEffectForm& form, QPoint from, QPoint to) {
    Mouse(form.pbPreview, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(form.pbPreview, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Mouse(form.pbPreview, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// A picture's luma sampled between pixels.
double Luma(const AVFrame* f, double x, double y) {
    x = std::clamp(x, 0.0, f->width - 1.0);
    y = std::clamp(y, 0.0, f->height - 1.0);
    int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    int x1 = std::min(x0 + 1, f->width - 1), y1 = std::min(y0 + 1, f->height - 1);
    double fx = x - x0, fy = y - y0;
    auto at = [f](int px, int py) { return f->data[0][py * f->linesize[0] + px] * 1.0; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
           (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

struct TCrop {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Mean |output - source| of the luma over the output rows [rowFrom, rowTo),
// the output taken as the source's crop scaled to the output's size.
double MeanDiff(const AVFrame* out, const AVFrame* src, TCrop c, int rowFrom, int rowTo) {
    const double w = src->width - c.Left - c.Right, h = src->height - c.Top - c.Bottom;
    double sum = 0;
    int n = 0;
    for (int y = rowFrom; y < rowTo; ++y) {
        for (int x = 0; x < out->width; ++x) {
            double sx = c.Left + (x + 0.5) * w / out->width - 0.5;
            double sy = c.Top + (y + 0.5) * h / out->height - 0.5;
            sum += std::abs(out->data[0][y * out->linesize[0] + x] - Luma(src, sx, sy));
            ++n;
        }
    }
    return sum / n;
}

// Whether the output pixel is of the watermark's red (studio-range BT.601).
bool Red(const AVFrame* f, int x, int y) {
    double Y = f->data[0][y * f->linesize[0] + x] - 16.0;
    double U = f->data[1][(y / 2) * f->linesize[1] + x / 2] - 128.0;
    double V = f->data[2][(y / 2) * f->linesize[2] + x / 2] - 128.0;
    double r = 1.164 * Y + 1.596 * V, g = 1.164 * Y - 0.392 * U - 0.813 * V,
           b = 1.164 * Y + 2.017 * U;
    return r > 150 && g < 110 && b < 110;
}

TEST_F(AppTest, ClipCropAndWatermarkFromTheEditorReachTheConvertedFile) {
    // A grey, busy picture: no red anywhere, and every crop offset shows.
    test::MediaSpec spec = test::VideoAudio(7.0);
    spec.video->width = 640;
    spec.video->height = 480;
    spec.video->fps = kFps;
    spec.video->filters = "hue=s=0";
    spec.video->options = {{"crf", "12"}, {"g", "25"}};
    const std::string source = test::MakeMedia(dir.file("source.mp4"), spec);
    window->show();
    AddAndWait({QString::fromStdString(source)}, 1);
    TVidoeItemFrm* row = window->List()->Row(0);
    window->List()->Select(row->ItemName(), false, false);
    TMediaItem& item = row->Item();

    bool ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        const TTimeBar& bar = form.Editor().Bar();
        ASSERT_GT(bar.Duration(), 6 * kSecond);
        auto at = [&](int64_t t) {
            return static_cast<int>(std::lround(static_cast<double>(t) * bar.Maximum() /
                                                static_cast<double>(bar.Duration())));
        };
        form.strckbrProcess->setValue(at(2 * kSecond));
        form.btnSetBegin->click();
        form.strckbrProcess->setValue(at(5 * kSecond));
        form.btnSetEnd->click();
        ASSERT_TRUE(form.sbtbtnDuraOK->isEnabled());
        // The frame's top-left corner to (36, 28), then the bottom-right one
        // back so the box is (34, 26) of 277 x 208: 26 of 260 pixels (10 %)
        // above and below, 34 of 345 (9.85 %) at the sides.
        DragBox(form, {1, 1}, {36, 28});
        DragBox(form, {308, 231}, {275, 206});
        ASSERT_EQ(form.pbPreview->geometry(), QRect(34, 26, 277, 208));
        EXPECT_EQ(form.editTop->text(), QString("10"));
        EXPECT_EQ(form.editLeft->text(), QString("9.85"));
        EXPECT_EQ(form.editRight->text(), QString("9.85"));
        EXPECT_EQ(form.editBtm->text(), QString("10"));
        form.editWMContent->setText("ZV");
        form.editWRLeft->setValue(10);
        form.editWRTop->setValue(80);
        form.FontDialog = [](const std::optional<TWmFont>&, TWmFont& chosen) {
            chosen = TWmFont{"DejaVu Sans", 20, 0x0000FF, fsBold};  // red
            return true;
        };
        form.btnWMFont->click();
        form.btnAllEffect->click();
    };
    window->actClip->trigger();
    ASSERT_TRUE(ran);
    const TMediaInfo& m = item.Info();
    ASSERT_TRUE(m.Clip && m.Clip->Enabled);
    ASSERT_TRUE(m.Crop && m.Crop->Enabled);
    ASSERT_TRUE(m.Watermark && m.Watermark->Enabled);
    EXPECT_NEAR(static_cast<double>(m.Clip->StartTime), 2e6, 5e3);
    EXPECT_NEAR(static_cast<double>(m.Clip->Duration), 3e6, 1e4);

    // An H.264 MP4 at 320x240: the text is placed on that picture, not on
    // the source's 640x480 (where 80 % would fall below the output's bottom).
    const TProfile* profile = test::ShippedProfile(window->Adapter(), "MP4 视频 (H.264");
    ASSERT_NE(profile, nullptr);
    window->SetChooserFromRow(false);
    window->Adapter().ChooseProfile(profile);
    ASSERT_TRUE(item.SetFrameSize("320x240")) << item.LastError();
    window->actConvert->trigger();
    ASSERT_TRUE(window->ListConverting());
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    ASSERT_EQ(row->lblStatu()->text(), QString("转换完成"));
    auto outputs = Outputs();
    ASSERT_EQ(outputs.size(), 1u);
    const std::string output = outputs[0].string();

    // About three seconds.
    TFFDecoder probe;
    ASSERT_TRUE(probe.OpenMedia(output)) << probe.LastErrMsg();
    EXPECT_NEAR(static_cast<double>(probe.ReadStreamInfo().Duration), 3e6, 0.25e6);

    // One second into the output is about 3 s into the source.
    const int outIndex = kFps;
    test::FramePtr out = test::DecodeVideoFrame(output, outIndex);
    ASSERT_EQ(out->format, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(out->width, 320);
    ASSERT_EQ(out->height, 240);
    // The engine's margins: even pixels of the source's size.
    TOutputOptions o = item.OutputOptions();
    const TCrop crop{o.CropLeft, o.CropTop, o.CropRight, o.CropBottom};
    EXPECT_EQ(crop.Top, 48);
    EXPECT_EQ(crop.Bottom, 48);
    EXPECT_EQ(crop.Left, 62);  // 9.85 % of 640 is 63.04
    EXPECT_EQ(crop.Right, 62);
    const int first = static_cast<int>(std::lround(m.Clip->StartTime * kFps / 1e6));
    double best = 1e9, uncropped = 1e9;
    for (int d = -1; d <= 1; ++d) {
        test::FramePtr src = test::DecodeVideoFrame(source, first + outIndex + d);
        // Rows above the text.
        best = std::min(best, MeanDiff(out.get(), src.get(), crop, 8, 180));
        uncropped = std::min(uncropped, MeanDiff(out.get(), src.get(), TCrop{}, 8, 180));
    }
    EXPECT_LT(best, 6.0) << "the picture is the cropped source";
    EXPECT_GT(uncropped, 2 * best + 4) << "a picture without the crop would not match";

    // The red text stands at (10 %, 80 %) of the output picture and nowhere else.
    const int x0 = 320 * 10 / 100, y0 = 240 * 80 / 100;
    const QRect textBox(x0 - 2, y0 - 2, 60, 36);
    const QRect around = textBox.adjusted(-4, -4, 4, 4);
    int inside = 0, outside = 0;
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            if (Red(out.get(), x, y)) {
                if (textBox.contains(x, y)) ++inside;
                if (!around.contains(x, y)) ++outside;
            }
    EXPECT_GT(inside, 40) << "red letters near (" << x0 << ", " << y0 << ")";
    EXPECT_LE(outside, 2);
}

// The red pixels' bounding box of a picture in RGB.
QRect RedBox(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110) box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST_F(AppTest, TheWatermarkSampleCoversThePartOfThePictureTheConvertedFileLetters) {
    // A grey 16:9 picture converted at 1280x720: the shown picture is far
    // smaller than the output, so the sample is drawn smaller than its points.
    test::MediaSpec spec = test::VideoAudio(3.0);
    spec.video->width = 640;
    spec.video->height = 360;
    spec.video->fps = kFps;
    spec.video->filters = "hue=s=0";
    const std::string source = test::MakeMedia(dir.file("grey.mp4"), spec);
    window->show();
    AddAndWait({QString::fromStdString(source)}, 1);
    TVidoeItemFrm* row = window->List()->Row(0);
    window->List()->Select(row->ItemName(), false, false);
    TMediaItem& item = row->Item();
    const TProfile* profile = test::ShippedProfile(window->Adapter(), "MP4 视频 (H.264");
    ASSERT_NE(profile, nullptr);
    window->SetChooserFromRow(false);
    window->Adapter().ChooseProfile(profile);
    ASSERT_TRUE(item.SetFrameSize("1280x720")) << item.LastError();
    item.Info().Zoom = "stretch";

    QRect sample;  // in the edit area
    TCropRect picture;
    bool ran = false;
    window->effectScript = [&](TEffectForm& form) {
        ran = true;
        form.pgcEffects->setCurrentIndex(TEffectEditor::pgWatermark);
        form.editWMContent->setText("ZV");
        form.editWRLeft->setValue(30);
        form.editWRTop->setValue(60);
        form.FontDialog = [](const std::optional<TWmFont>&, TWmFont& chosen) {
            chosen = TWmFont{"DejaVu Sans", 28, 0x0000FF, fsBold};  // red
            return true;
        };
        form.btnWMFont->click();
        picture = form.Editor().PictureRect();
        ASSERT_EQ(picture, (TCropRect{0, 33, 345, 194}));
        ASSERT_TRUE(form.lblWMInfo->isVisible());
        QApplication::processEvents();
        sample = RedBox(form.spnlOpparea->grab().toImage());
        form.btnAllEffect->click();
    };
    window->actClip->trigger();
    ASSERT_TRUE(ran);
    ASSERT_FALSE(sample.isEmpty()) << "the sample shows in red";

    window->actConvert->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !window->ListConverting(); }));
    ASSERT_EQ(row->lblStatu()->text(), QString("转换完成"));
    auto outputs = Outputs();
    ASSERT_EQ(outputs.size(), 1u);
    test::FramePtr out = test::DecodeVideoFrame(outputs[0].string(), kFps);
    ASSERT_EQ(out->width, 1280);
    ASSERT_EQ(out->height, 720);
    QRect burnt;
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            if (Red(out.get(), x, y)) burnt |= QRect(x, y, 1, 1);
    ASSERT_FALSE(burnt.isEmpty());
    EXPECT_NEAR(burnt.left(), 1280 * 30 / 100, 12) << "letters from (30 %, 60 %) of the output";
    EXPECT_NEAR(burnt.top(), 720 * 60 / 100, 16);

    // The burnt letters mapped onto the shown picture: where the sample is, as big.
    const double sx = double(picture.Width) / out->width, sy = double(picture.Height) / out->height;
    const double left = picture.Left + burnt.left() * sx, top = picture.Top + burnt.top() * sy;
    const double right = picture.Left + (burnt.right() + 1) * sx;
    const double bottom = picture.Top + (burnt.bottom() + 1) * sy;
    EXPECT_NEAR(sample.left(), left, 2);
    EXPECT_NEAR(sample.top(), top, 2);
    EXPECT_NEAR(sample.right() + 1, right, 2);
    EXPECT_NEAR(sample.bottom() + 1, bottom, 2);
    EXPECT_NEAR(sample.width(), burnt.width() * sx, 2.5) << "the output's letters, scaled";
    EXPECT_NEAR(sample.height(), burnt.height() * sy, 2.5);
}

}  // namespace
}  // namespace zv
