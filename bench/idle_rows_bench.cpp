// Fills one media item per file the way the application's loader does (a
// probe that stays open, the item filled with its thumbnail) and keeps them
// all, as idle rows of the list, then reports what they hold:
//   rows: N items, threads T (before B), VmRSS R MiB (before S MiB)
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "item/media_item.h"
#include "probe/probe.h"
#include "runtime/loader.h"

namespace {

// A field of /proc/self/status ("Threads", "VmRSS") as its number.
long StatusField(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    auto& loader = zv::TFFLoader::Instance();
    if (!loader.LoadLibs(zv::kEncoderLibs)) {
        std::fprintf(stderr, "%s\n", loader.LastError().c_str());
        return 1;
    }
    const long threadsBefore = StatusField("Threads");
    const long rssBefore = StatusField("VmRSS");

    struct Row {
        std::unique_ptr<zv::TFFDecoder> probe;
        std::unique_ptr<zv::TMediaItem> item;
    };
    std::vector<Row> rows;
    int thumbnails = 0;
    for (int i = 1; i < argc; ++i) {
        Row r;
        r.probe = std::make_unique<zv::TFFDecoder>();
        if (!r.probe->OpenMedia(argv[i])) {
            std::fprintf(stderr, "%s: %s\n", argv[i], r.probe->LastErrMsg().c_str());
            continue;
        }
        r.item = std::make_unique<zv::TMediaItem>();
        std::vector<std::string> log;
        r.item->FillFromProbe(r.probe.get(), &log);
        for (const std::string& l : log) std::fprintf(stderr, "%s: %s\n", argv[i], l.c_str());
        if (r.item->Thumbnail()) ++thumbnails;
        rows.push_back(std::move(r));
    }
    const long threads = StatusField("Threads");
    const long rss = StatusField("VmRSS");
    std::printf(
        "rows: %zu items (%d thumbnails), threads %ld (before %ld), VmRSS %.0f MiB "
        "(before %.0f MiB)\n",
        rows.size(), thumbnails, threads, threadsBefore, rss / 1024.0, rssBefore / 1024.0);
    // The rows go the way the list frees them: the item before its probe.
    for (Row& r : rows) r.item.reset();
    return 0;
}
