// Loading and binding of the media libraries, SDL and the C runtime entry.
#pragma once

#include <mutex>
#include <string>

namespace zv {

// Index of a library in the table; the index is also its bit in a library set.
enum TLibIndex : int {
    libAVCodec = 0,
    libAVDevice = 1,
    libAVFilter = 2,
    libAVFormat = 3,
    libAVUtil = 4,
    libSWScale = 5,
    libCRT = 6,
    libSDL = 7,
    libSWResample = 8,
};
constexpr int kLibCount = 9;

using TLibSet = unsigned;
constexpr TLibSet LibBit(TLibIndex i) { return 1u << i; }

constexpr TLibSet kEncoderLibs = LibBit(libAVCodec) | LibBit(libAVFilter) | LibBit(libAVFormat) |
                                 LibBit(libAVUtil) | LibBit(libSWScale) | LibBit(libSWResample) |
                                 LibBit(libCRT);
constexpr TLibSet kPlayerLibs = kEncoderLibs | LibBit(libSDL);
constexpr TLibSet kAllLibs = (1u << kLibCount) - 1;

// One loader for the whole process. Loading happens on the main thread while
// components are created; the bound pointers are only read afterwards.
class TFFLoader {
  public:
    static TFFLoader& Instance();

    // Folder searched first for the library files (the program's LibAV/).
    void SetLibraryPath(const std::string& dir);
    const std::string& LibraryPath() const { return libraryPath_; }
    const std::string& LastError() const { return lastError_; }

    // Every successful Load, and LoadLibs for each library of its set, takes
    // one reference. A failed LoadLibs gives back the references it took, so
    // it unloads only the libraries that nobody else holds.
    bool LoadLibs(TLibSet set);
    bool Load(int index);
    bool Loaded(int index) const;
    bool AllLoaded(TLibSet set) const;
    int References(int index) const;
    // Gives back one reference per library of the set; a library whose last
    // reference goes is unloaded.
    void ReleaseLibs(TLibSet set);
    // Unloads whatever the references (process exit, tests).
    void Unload(int index);
    // ThreadSanitizer builds keep an unloaded library mapped (only its functions
    // are unbound): the sanitizer's per-library suppressions abort when a
    // library they matched goes away, and a later load must find the same copy.
#if defined(__SANITIZE_THREAD__)
    static constexpr bool kKeepsLibrariesMapped = true;
#else
    static constexpr bool kKeepsLibrariesMapped = false;
#endif
    void UnloadLibs(TLibSet set);

    // "libavcodec.so.59" and so on; "" for the C runtime entry.
    static std::string FileName(int index);
    static const char* BaseName(int index);

    // When set (it is, from creation), binding avutil installs the logger's callback.
    bool installLogCallback = true;

  private:
    TFFLoader();
    ~TFFLoader();
    bool Bind(int index, void* handle, const std::string& file);
    void Release(int index);

    struct State {
        void* handle = nullptr;
        bool bound = false;
        int refs = 0;
    };
    State libs_[kLibCount];
    std::string libraryPath_;
    std::string lastError_;
};

// The process-wide codec lock: held around every codec open and close and
// every stream-information read. Take it alone, never with another lock held.
std::recursive_mutex& CodecLock();

}  // namespace zv
