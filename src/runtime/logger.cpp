#include "runtime/logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "runtime/ffapi.h"
#include "runtime/main_thread.h"
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zv {
namespace {

constexpr int kLibLevels[] = {-8, 0, 8, 16, 24, 32, 40, 48};

std::atomic<int> g_libLevel{32};
std::atomic<TFFLogger*> g_current{nullptr};
std::mutex g_createLock;  // guards creation and replacement of g_current

// Partial lines of the library callback, one entry per thread.
struct Pending {
    uint32_t tid;
    std::string text;
};
std::mutex g_pendingLock;  // guards g_pending; taken alone
std::list<Pending> g_pending;

// Size of the longest prefix of s, at most limit bytes, that ends on a
// character boundary.
size_t Utf8Prefix(const char* s, size_t size, size_t limit) {
    if (size <= limit) return size;
    while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80) --limit;
    return limit;
}

// A message longer than the buffer: keep what fits, cut at a character
// boundary, and keep its closing line feed so that the line still ends here.
// n is the length the first formatting reported; vl is a fresh copy.
void LimitMessage(char* msg, size_t cap, int n, const char* fmt, va_list vl) {
    std::vector<char> full(static_cast<size_t>(n) + 1);
    std::vsnprintf(full.data(), full.size(), fmt, vl);
    const bool lineFeed = n > 0 && full[static_cast<size_t>(n) - 1] == '\n';
    const size_t keep =
        Utf8Prefix(full.data(), static_cast<size_t>(n), cap - 1 - (lineFeed ? 1 : 0));
    std::memcpy(msg, full.data(), keep);
    if (lineFeed) msg[keep] = '\n';
    std::memset(msg + keep + (lineFeed ? 1 : 0), 0, cap - keep - (lineFeed ? 1 : 0));
}

thread_local int t_quietDepth = 0;

void LibCallback(void* avcl, int level, const char* fmt, va_list vl) {
    if (level > g_libLevel.load() || t_quietDepth > 0) return;
    char prefix[256] = "";
    if (avcl) {
        const AVClass* cls = *static_cast<const AVClass* const*>(avcl);
        if (cls) {
            const char* name = cls->item_name ? cls->item_name(avcl) : cls->class_name;
            std::snprintf(prefix, sizeof prefix, "[%s @ %p]", name ? name : "", avcl);
        }
    }
    char msg[2048] = {};
    va_list again;
    va_copy(again, vl);
    const int n = std::vsnprintf(msg, sizeof msg, fmt, vl);
    if (n < 0) msg[0] = 0;
    if (n >= static_cast<int>(sizeof msg)) LimitMessage(msg, sizeof msg, n, fmt, again);
    va_end(again);

    const uint32_t tid = TFFLogger::CurrentThreadId();
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(g_pendingLock);
        auto it = g_pending.begin();
        while (it != g_pending.end() && it->tid != tid) ++it;
        if (it == g_pending.end()) it = g_pending.insert(g_pending.begin(), Pending{tid, {}});
        if (it->text.empty())
            it->text = std::string(prefix) + msg;
        else
            it->text += msg;
        for (size_t nl; (nl = it->text.find('\n')) != std::string::npos;) {
            lines.push_back(it->text.substr(0, nl));
            it->text.erase(0, nl + 1);
        }
    }
    // Deliver outside the lock: delivery may wait for the main thread.
    if (lines.empty()) return;
    TFFLogger& logger = TFFLogger::Default();
    for (const auto& line : lines) logger.DeliverLine(tid, TFFLogger::FromLibLevel(level), line);
}

}  // namespace

int TFFLogger::ToLibLevel(TLogLevel level) {
    return kLibLevels[level < llQuiet ? 0 : level > llDebug ? 7 : level];
}

TLogLevel TFFLogger::FromLibLevel(int libLevel) {
    int v = libLevel / 8 + 1;
    if (v < 0) v = 0;
    if (v > 7) v = 7;
    return static_cast<TLogLevel>(v);
}

int TFFLogger::LibraryLevel() { return g_libLevel.load(); }

uint32_t TFFLogger::CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

TFFLogger::TFFLogger(TObject* owner) : TFFBaseComponent(owner) {
    std::lock_guard<std::mutex> g(g_createLock);
    TFFLogger* cur = g_current.load();
    if (cur && cur->autoCreated_) {
        g_current = nullptr;
        delete cur;
        cur = nullptr;
    }
    if (cur) throw std::logic_error("Allow creating only one instance of TFFLogger.");
    logLevel_ = FromLibLevel(g_libLevel.load());
    g_current = this;
}

TFFLogger::~TFFLogger() {
    TFFLogger* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

TFFLogger* TFFLogger::Current() { return g_current.load(); }

TFFLogger& TFFLogger::Default() {
    static std::mutex defaultLock;  // serialises auto-creation; taken before g_createLock
    std::lock_guard<std::mutex> g(defaultLock);
    TFFLogger* cur = g_current.load();
    if (cur) return *cur;
    auto* made = new TFFLogger();
    made->autoCreated_ = true;
    return *made;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
    if (logLevel_.exchange(level) == level) return;
    ApplyLevel();
}

void TFFLogger::SetLogLevelByName(const std::string& name) {
    static const char* kNames[] = {"quiet",   "panic", "fatal",   "error",
                                   "warning", "info",  "verbose", "debug"};
    int lib = 0;
    bool found = false;
    for (int i = 0; i < 8; ++i) {
        if (strcasecmp(name.c_str(), kNames[i]) == 0) {
            lib = kLibLevels[i];
            found = true;
            break;
        }
    }
    if (!found) {
        size_t used = 0;
        try {
            lib = std::stoi(name, &used, 10);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != name.size())
            throw std::invalid_argument("'" + name + "' is not a valid integer value");
    }
    SetLogLevel(FromLibLevel(lib));
}

void TFFLogger::ApplyLevel() {
    if (!ff::av_log_set_level) return;
    g_libLevel = ToLibLevel(logLevel_);
    ff::av_log_set_level(g_libLevel);
}

TLibLogQuiet::TLibLogQuiet() { ++t_quietDepth; }
TLibLogQuiet::~TLibLogQuiet() { --t_quietDepth; }
bool TLibLogQuiet::Active() { return t_quietDepth > 0; }

void TFFLogger::InstallCallback() {
    if (!ff::av_log_set_callback || !ff::av_log_set_level)
        throw std::logic_error("av_log_set_callback and av_log_set_level must be bound");
    ff::av_log_set_callback(LibCallback);
    ApplyLevel();
}

void TFFLogger::Log(TObject* sender, TLogLevel level, const std::string& msg) {
    if (!OnLog) return;
    const TLogLevel own = logLevel_.load();
    if (level <= own || (level == llVerbose && own != llQuiet))
        Raise(sender, CurrentThreadId(), level, msg);
}

void TFFLogger::LogFmt(TObject* sender, TLogLevel level, const char* fmt, ...) {
    // The whole text, however long: only the library callback has a fixed buffer.
    char buf[2048];
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string text;
    if (n >= static_cast<int>(sizeof buf)) {
        text.resize(static_cast<size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    } else if (n > 0) {
        text.assign(buf, static_cast<size_t>(n));
    }
    va_end(again);
    Log(sender, level, text);
}

void TFFLogger::DeliverLine(uint32_t threadId, TLogLevel level, const std::string& line) {
    if (OnLog) Raise(this, threadId, level, line);
}

void TFFLogger::Raise(TObject* sender, uint32_t threadId, TLogLevel level, const std::string& msg) {
    TLogEvent handler = OnLog;
    if (!handler) return;
    // Posted, not waited for: a worker may log while it holds the codec lock
    // that the main thread is waiting for, and waiting here would hang both.
    // The sender is passed for identity only; it may be gone by delivery.
    if (TriggerEventInMainThread && !IsMainThread())
        PostToMainThread(
            [handler, sender, threadId, level, msg] { handler(sender, threadId, level, msg); });
    else
        handler(sender, threadId, level, msg);
}

}  // namespace zv
