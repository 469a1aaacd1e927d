// Benchmark program: plays one file in the play control panel on a real X display (run it under
// xvfb-run) for a while and reports what the player showed and dropped, in
// the headless benchmark's last-line format:
//   play: shown N of M pictures, dropped D (P %), drift max X ms, cpu C s per media second
// With a third argument, a folder, it also saves pictures of the panel playing
// (play_control.png) and of the full parameter panel over the same item
// (all_params.png), taken from the X screen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "item/media_item.h"
#include "player/player.h"
#include "player/ui/play_control_frm.h"
#include "player/ui/player_view.h"
#include "profiles/data_adapter.h"
#include "profiles/ui/all_params_frm.h"
#include "runtime/loader.h"
#include "runtime/main_thread.h"
#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// The window as the X server shows it.
bool SaveShot(QWidget* w, const QString& path) {
    QScreen* screen = w->screen();
    QPixmap shot = screen ? screen->grabWindow(w->winId()) : QPixmap();
    if (shot.isNull()) shot = w->grab();
    return shot.save(path, "PNG");
}

class TPrintLog : public zv::ILogSink {
  public:
    void AppendLine(const std::string& line) override {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    void SetText(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

// The last lines, in the headless benchmark's format.
void PrintReport(zv::TFFPlayer& player, zv::TPlayerView& view, const zv::TPlayStats& stats,
                 double elapsedWall, double media, double cpu) {
    int64_t dropped = stats.DroppedLate + stats.SkippedDecode;
    double percent = stats.Pictures ? 100.0 * dropped / stats.Pictures : 0;
    std::printf("audio driver: %s, wall %.2f s for %.2f media s\n",
                player.AudioDriverInUse().empty() ? "(none)" : player.AudioDriverInUse().c_str(),
                elapsedWall, media);
    std::printf("widget: %lld pictures handed over, %lld painted, %lld replaced before painting\n",
                static_cast<long long>(view.Received()), static_cast<long long>(view.Painted()),
                static_cast<long long>(view.Replaced()));
    std::printf(
        "play: shown %lld of %lld pictures, dropped %lld (%.2f %%), drift max %.1f ms, cpu "
        "%.3f s per media second\n",
        static_cast<long long>(stats.Shown), static_cast<long long>(stats.Pictures),
        static_cast<long long>(dropped), percent, stats.DriftMax * 1000, cpu / media);
}

void ApplyFirstProfile(zv::TPfDataAdapter& adapter, zv::TMediaItem& item) {
    const auto& categories = adapter.GetCatalogList();
    if (categories.empty()) return;
    const zv::TProfileList* profiles =
        adapter.FindProfiles(categories.front().substr(0, categories.front().find(',')));
    if (profiles && !profiles->empty()) item.ApplyProfile(profiles->front().get());
}

std::unique_ptr<zv::TAllParamsFrm> ShowParams(zv::TPfDataAdapter& adapter, zv::TMediaItem& item,
                                              QWidget& beside) {
    zv::TItemHost host;
    host.ItemOf = [&item](zv::TMediaInfo* info) -> zv::TMediaItem* {
        return info == &item.Info() ? &item : nullptr;
    };
    host.RowChanged = [](zv::TMediaItem*) {};
    auto params = std::make_unique<zv::TAllParamsFrm>(&adapter, host);
    params->setWindowTitle("TAllParamsFrm");
    params->move(beside.frameGeometry().right() + 40, 0);  // the X grab must not overlap
    params->show();
    return params;
}

bool SaveParamsShot(zv::TAllParamsFrm& params, const QString& dir) {
    for (int s : {zv::TAllParamsFrm::psGeneral, zv::TAllParamsFrm::psVideo,
                  zv::TAllParamsFrm::psAudio, zv::TAllParamsFrm::psMetadata})
        params.OpenSection(s, true);
    params.resize(std::max(params.width(), 236), 640);
    QApplication::processEvents();
    return SaveShot(&params, dir + "/all_params.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const QString shotDir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QApplication app(argc, argv);
    zv::SetMainThreadToCurrent();
    // The player's libraries come from the program folder or the system.
    zv::TPfDataAdapter adapter;
    TPrintLog log;
    adapter.SetLogSink(&log);
    zv::TPlayControlFrm frm(&adapter);
    frm.move(0, 0);
    frm.show();
    zv::TFFPlayer* player = frm.FFPlayer();
    if (!player->AVLibLoaded() && !player->LoadAVLib(zv::TFFLoader::Instance().LibraryPath())) {
        std::fprintf(stderr, "play: %s\n", player->LastErrMsg.c_str());
        return 1;
    }
    zv::TMediaItem item(&adapter);
    item.Info().SourcePath = file;
    ApplyFirstProfile(adapter, item);
    std::unique_ptr<zv::TAllParamsFrm> params;
    if (!shotDir.isEmpty()) params = ShowParams(adapter, item, frm);
    adapter.SetCurrentItem(&item.Info());

    // Calls for the main thread are served from the event loop.
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [] { zv::PumpMainThread(); });
    pump.start(2);

    double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    frm.sbtbtnCanPlayClick();
    if (!player->Playing()) {
        std::fprintf(stderr, "play: %s\n", player->LastErrMsg.c_str());
        return 1;
    }
    zv::TPlayStats stats;
    double media = 0;
    bool shot = shotDir.isEmpty();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        double elapsed = wall.elapsed() / 1000.0;
        if (!shot && elapsed >= std::min(3.0, seconds / 2)) {
            shot = true;
            QDir().mkpath(shotDir);
            bool ok = SaveShot(&frm, shotDir + "/play_control.png");
            if (params) ok = SaveParamsShot(*params, shotDir) && ok;
            std::printf("pictures %s in %s\n", ok ? "saved" : "NOT saved",
                        shotDir.toLocal8Bit().constData());
        }
        bool ended = !player->Playing() || player->PlayState == zv::psEnd;
        if (ended || elapsed >= seconds) {
            stats = player->Stats();
            media = player->Position > 0 ? player->Position / 1e6 : elapsed;
            app.quit();
        }
    });
    watch.start(20);
    app.exec();
    double elapsedWall = wall.elapsed() / 1000.0;
    player->StopPlay(true);
    double cpu = CpuSeconds() - cpu0;
    if (media <= 0) media = elapsedWall;
    PrintReport(*player, *frm.spnlPlay, stats, elapsedWall, media, cpu);
    adapter.SetLogSink(nullptr);
    return 0;
}
