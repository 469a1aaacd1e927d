#include "runtime/loader.h"

#include <cassert>
#include <cstdio>
#include <stdexcept>

#include "runtime/ffapi.h"
#include "runtime/logger.h"
#include <dlfcn.h>
#include <sys/stat.h>

namespace zv {
namespace ff {
#define ZV_FF_DEFINE(name) decltype(&::name) name = nullptr;
ZV_AVUTIL_FUNCS(ZV_FF_DEFINE)
ZV_AVCODEC_FUNCS(ZV_FF_DEFINE)
ZV_AVFORMAT_FUNCS(ZV_FF_DEFINE)
ZV_AVFILTER_FUNCS(ZV_FF_DEFINE)
ZV_AVDEVICE_FUNCS(ZV_FF_DEFINE)
ZV_SWSCALE_FUNCS(ZV_FF_DEFINE)
ZV_SWRESAMPLE_FUNCS(ZV_FF_DEFINE)
ZV_SDL_FUNCS(ZV_FF_DEFINE)
ZV_AVUTIL_DATA(ZV_FF_DEFINE)
ZV_AVCODEC_DATA(ZV_FF_DEFINE)
ZV_AVFORMAT_DATA(ZV_FF_DEFINE)
ZV_AVFILTER_DATA(ZV_FF_DEFINE)
ZV_AVDEVICE_DATA(ZV_FF_DEFINE)
ZV_SWSCALE_DATA(ZV_FF_DEFINE)
ZV_SWRESAMPLE_DATA(ZV_FF_DEFINE)
ZV_SDL_DATA(ZV_FF_DEFINE)
#undef ZV_FF_DEFINE
}  // namespace ff

namespace {

struct BindException : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each "%s" of fmt replaced by the next argument; no length limit, since a
// deep library folder and dlerror's text (which repeats the path) can be long.
std::string Format(const char* fmt, const std::string& a, const std::string& b,
                   const std::string& c = {}) {
    const std::string* args[] = {&a, &b, &c};
    std::string out;
    size_t next = 0;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && next < 3) {
            out += *args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string DlText() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

template <typename T>
void BindFunc(void* h, T& slot, const char* name, const std::string& file) {
    dlerror();
    void* p = dlsym(h, name);
    if (!p) throw BindException(Format("Load function %s@%s error: %s", name, file, DlText()));
    slot = reinterpret_cast<T>(p);
}

template <typename T>
void BindData(void* h, T& slot, const char* name, const std::string& file) {
    dlerror();
    void* p = dlsym(h, name);
    if (!p) throw BindException(Format("Load variable %s@%s error: %s", name, file, DlText()));
    slot = reinterpret_cast<T>(p);
}

#define ZV_BIND(name) BindFunc(h, ff::name, #name, file);
#define ZV_BIND_DATA(name) BindData(h, ff::name, #name, file);
#define ZV_UNBIND(name) ff::name = nullptr;

void BindList(int index, void* h, const std::string& file) {
    // clang-format off
    switch (index) {
        case libAVUtil: ZV_AVUTIL_FUNCS(ZV_BIND) ZV_AVUTIL_DATA(ZV_BIND_DATA) break;
        case libAVCodec: ZV_AVCODEC_FUNCS(ZV_BIND) ZV_AVCODEC_DATA(ZV_BIND_DATA) break;
        case libAVFormat: ZV_AVFORMAT_FUNCS(ZV_BIND) ZV_AVFORMAT_DATA(ZV_BIND_DATA) break;
        case libAVFilter: ZV_AVFILTER_FUNCS(ZV_BIND) ZV_AVFILTER_DATA(ZV_BIND_DATA) break;
        case libAVDevice:
            ZV_AVDEVICE_FUNCS(ZV_BIND) ZV_AVDEVICE_DATA(ZV_BIND_DATA)
            // The only library of this generation that still needs registering.
            ff::avdevice_register_all();
            break;
        case libSWScale: ZV_SWSCALE_FUNCS(ZV_BIND) ZV_SWSCALE_DATA(ZV_BIND_DATA) break;
        case libSWResample: ZV_SWRESAMPLE_FUNCS(ZV_BIND) ZV_SWRESAMPLE_DATA(ZV_BIND_DATA) break;
        case libSDL: ZV_SDL_FUNCS(ZV_BIND) ZV_SDL_DATA(ZV_BIND_DATA) break;
        default: break;
    }
    // clang-format on
}

void UnbindList(int index) {
    // clang-format off
    switch (index) {
        case libAVUtil: ZV_AVUTIL_FUNCS(ZV_UNBIND) ZV_AVUTIL_DATA(ZV_UNBIND) break;
        case libAVCodec: ZV_AVCODEC_FUNCS(ZV_UNBIND) ZV_AVCODEC_DATA(ZV_UNBIND) break;
        case libAVFormat: ZV_AVFORMAT_FUNCS(ZV_UNBIND) ZV_AVFORMAT_DATA(ZV_UNBIND) break;
        case libAVFilter: ZV_AVFILTER_FUNCS(ZV_UNBIND) ZV_AVFILTER_DATA(ZV_UNBIND) break;
        case libAVDevice: ZV_AVDEVICE_FUNCS(ZV_UNBIND) ZV_AVDEVICE_DATA(ZV_UNBIND) break;
        case libSWScale: ZV_SWSCALE_FUNCS(ZV_UNBIND) ZV_SWSCALE_DATA(ZV_UNBIND) break;
        case libSWResample: ZV_SWRESAMPLE_FUNCS(ZV_UNBIND) ZV_SWRESAMPLE_DATA(ZV_UNBIND) break;
        case libSDL: ZV_SDL_FUNCS(ZV_UNBIND) ZV_SDL_DATA(ZV_UNBIND) break;
        default: break;
    }
    // clang-format on
}

struct LibEntry {
    const char* base;
    const char* soname;
};
// Table order is the identity; libraries that others need are loaded first
// so that the dependencies of a copy in LibAV/ resolve to copies already loaded.
constexpr LibEntry kTable[kLibCount] = {
    {"avcodec", "libavcodec.so.59"},
    {"avdevice", "libavdevice.so.59"},
    {"avfilter", "libavfilter.so.8"},
    {"avformat", "libavformat.so.59"},
    {"avutil", "libavutil.so.57"},
    {"swscale", "libswscale.so.6"},
    {"crt", ""},
    {"SDL", "libSDL2-2.0.so.0"},
    {"swresample", "libswresample.so.4"},
};
constexpr int kLoadOrder[kLibCount] = {libAVUtil,   libSWResample, libSWScale,
                                       libAVCodec,  libAVFormat,   libAVFilter,
                                       libAVDevice, libCRT,        libSDL};

void* CrtHandle() {
    static char marker;
    return &marker;
}

bool IsRegularFile(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TFFLoader& TFFLoader::Instance() {
    static TFFLoader loader;
    return loader;
}

// The codec lock is made first so that it is destroyed after the loader,
// whose destructor still takes it at exit.
TFFLoader::TFFLoader() { CodecLock(); }

TFFLoader::~TFFLoader() {
    // Wait for a holder of the codec lock before the libraries go away.
    { std::lock_guard<std::recursive_mutex> wait(CodecLock()); }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers report at exit, after this: they can only name frames
    // and match suppressions in libraries that are still mapped.
    return;
#endif
    UnloadLibs(kAllLibs);
}

std::recursive_mutex& CodecLock() {
    static std::recursive_mutex lock;
    return lock;
}

void TFFLoader::SetLibraryPath(const std::string& dir) { libraryPath_ = dir; }

std::string TFFLoader::FileName(int index) {
    assert(index >= 0 && index < kLibCount);
    return kTable[index].soname;
}

const char* TFFLoader::BaseName(int index) {
    assert(index >= 0 && index < kLibCount);
    return kTable[index].base;
}

bool TFFLoader::Loaded(int index) const {
    return index >= 0 && index < kLibCount && libs_[index].handle && libs_[index].bound;
}

bool TFFLoader::AllLoaded(TLibSet set) const {
    assert(set != 0);
    for (int i = 0; i < kLibCount; ++i)
        if ((set & (1u << i)) && !Loaded(i)) return false;
    return true;
}

bool TFFLoader::LoadLibs(TLibSet set) {
    assert(set != 0);
    TLibSet taken = 0;
    for (int i : kLoadOrder) {
        if (!(set & (1u << i))) continue;
        if (!Load(i)) {
            // Libraries that another set holds stay loaded and bound.
            ReleaseLibs(taken);
            return false;
        }
        taken |= 1u << i;
    }
    return true;
}

int TFFLoader::References(int index) const {
    assert(index >= 0 && index < kLibCount);
    return libs_[index].refs;
}

void TFFLoader::Release(int index) {
    State& st = libs_[index];
    if (st.refs > 0 && --st.refs == 0) Unload(index);
}

void TFFLoader::ReleaseLibs(TLibSet set) {
    for (int k = kLibCount - 1; k >= 0; --k) {
        const int i = kLoadOrder[k];
        if (set & (1u << i)) Release(i);
    }
}

bool TFFLoader::Load(int index) {
    assert(index >= 0 && index < kLibCount);
    State& st = libs_[index];
    const std::string file = FileName(index);
    if (index == libCRT) {
        // The C runtime is linked normally; the entry binds nothing. Its handle
        // is a marker (RTLD_DEFAULT is a null pointer, which would read as unloaded).
        st.bound = true;
        st.handle = CrtHandle();
        ++st.refs;
        return true;
    }
    if (!st.handle) {
        std::string dir = libraryPath_;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        std::string tried = file;
        if (!dir.empty() && IsRegularFile(dir + file)) tried = dir + file;
        const int keep = kKeepsLibrariesMapped ? RTLD_NODELETE : 0;
        st.handle = dlopen(tried.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
        if (!st.handle) {
            lastError_ = Format("Load library %s error: %s", dir + file, DlText());
            return false;
        }
    }
    if (!st.bound) {
        try {
            BindList(index, st.handle, file);
            st.bound = true;
        } catch (const BindException& e) {
            // Reset what was bound before the missing symbol: Unload only
            // unbinds a bound library, and these would dangle after dlclose.
            UnbindList(index);
            lastError_ = e.what();
        }
    }
    if (!st.bound) {
        Unload(index);
        return false;
    }
    if (index == libAVUtil && installLogCallback) TFFLogger::Default().InstallCallback();
    ++st.refs;
    return true;
}

void TFFLoader::Unload(int index) {
    assert(index >= 0 && index < kLibCount);
    State& st = libs_[index];
    if (st.bound) {
        UnbindList(index);
        st.bound = false;
    }
    if (st.handle) {
        if (st.handle != CrtHandle()) dlclose(st.handle);
        st.handle = nullptr;
    }
    st.refs = 0;
}

void TFFLoader::UnloadLibs(TLibSet set) {
    assert(set != 0);
    // Reverse of the load order: dependents go before what they depend on.
    for (int k = kLibCount - 1; k >= 0; --k) {
        int i = kLoadOrder[k];
        if (set & (1u << i)) Unload(i);
    }
}

}  // namespace zv
