#include "encoder/task_limit.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "engine/task.h"
#include "runtime/ffapi.h"
#include <sched.h>
#include <unistd.h>

namespace zv {

namespace {

// Running conversions per processor, two in five: on the 15-core machine the
// throughput of 1080p to 720p H.264 stopped growing from three or four at once
// and fell from eight; six keep a batch as fast as all at once was, with the
// encoders' pools sharing the processors (EncoderThreads).
constexpr int kTasksPerFiveProcessors = 2;
// What a running conversion holds apart from its pictures (codecs, muxer,
// buffers), and per pixel of its largest picture: the decoder's frame threads,
// the encoder's look-ahead and reference pictures, the stage hand-overs.
// 1080p to 720p H.264 took 0.5 to 0.65 GB alone (x264 with its full pool),
// less beside others.
constexpr int64_t kTaskBaseBytes = 48LL << 20;
constexpr int64_t kBytesPerPixel = 280;

int64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word == "max") return -1;
    try {
        return std::stoll(word);
    } catch (...) {
        return -1;
    }
}

// The unified control group's own limit less its use; -1 without one.
int64_t GroupMemoryLeft() {
    std::ifstream in("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(in, line)) {
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    }
    if (group.empty()) return -1;
    const std::string dir = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    const int64_t limit = ReadNumber(dir + "/memory.max");
    if (limit <= 0) return -1;
    const int64_t used = ReadNumber(dir + "/memory.current");
    return used < 0 ? limit : std::max<int64_t>(limit - used, 0);
}

int64_t PixelsOf(const AVCodecContext* c, const AVStream* st) {
    int64_t w = 0, h = 0;
    if (c && c->width > 0 && c->height > 0) {
        w = c->width;
        h = c->height;
    } else if (st && st->codecpar && st->codecpar->width > 0 && st->codecpar->height > 0) {
        w = st->codecpar->width;
        h = st->codecpar->height;
    }
    return w * h;
}

}  // namespace

int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

int64_t AvailableMemory() {
    int64_t available = -1;
    std::ifstream in("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    std::string unit;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemAvailable:") {
            available = kib * 1024;
            break;
        }
    }
    if (available < 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0) available = static_cast<int64_t>(pages) * size;
    }
    const int64_t group = GroupMemoryLeft();
    if (group >= 0 && (available < 0 || group < available)) available = group;
    return available;
}

int64_t LargestPicture(const TCustomFFmpeg& task) {
    int64_t largest = 0;
    for (const auto& in : task.InputFiles) {
        if (!in) continue;
        for (const TInputStreamSetup& s : in->Streams) {
            if (s.Stream && s.Stream->codecpar &&
                s.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                largest = std::max(largest, PixelsOf(s.Codec.get(), s.Stream));
        }
    }
    for (const auto& out : task.OutputFiles) {
        if (!out) continue;
        for (const TOutputStreamSetup& s : out->Streams) {
            if (s.Type == AVMEDIA_TYPE_VIDEO)
                largest = std::max(largest, PixelsOf(s.Codec.get(), nullptr));
        }
    }
    return largest;
}

int64_t TaskMemoryEstimate(int64_t pixels) {
    return kTaskBaseBytes + std::max<int64_t>(pixels, 0) * kBytesPerPixel;
}

int AutoTaskCount(int processors, int64_t availableMemory, int64_t taskMemory) {
    const int byProcessors =
        std::max(1, (kTasksPerFiveProcessors * std::max(processors, 1) + 2) / 5);
    if (availableMemory < 0 || taskMemory <= 0) return byProcessors;
    const int64_t byMemory = availableMemory / 2 / taskMemory;
    return static_cast<int>(std::clamp<int64_t>(byMemory, 1, byProcessors));
}

}  // namespace zv
