// Library set-up shared by the fuzz targets that use the media libraries.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "runtime/loader.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include <dlfcn.h>

namespace zv::fuzz {

// Loads the libraries once. They are pinned first so that they stay mapped
// after the loader unloads them at exit, where the leak check runs and needs
// their symbols to name the allocating code.
inline void LoadMediaLibraries() {
    for (const char* so : {"libavutil.so.57", "libswresample.so.4", "libswscale.so.6",
                           "libavcodec.so.59", "libavformat.so.59", "libavfilter.so.8"})
        dlopen(so, RTLD_NOW | RTLD_NODELETE);
    SetMainThreadToCurrent();
    auto& loader = TFFLoader::Instance();
    if (!loader.LoadLibs(kEncoderLibs)) {
        std::fprintf(stderr, "cannot load the media libraries: %s\n", loader.LastError().c_str());
        std::abort();
    }
    TFFLogger::Default().SetLogLevel(llQuiet);
}

}  // namespace zv::fuzz
