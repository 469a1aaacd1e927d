// Opens the input as a media file, describes it and decodes one picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_libs.h"
#include "probe/probe.h"
#include <unistd.h>

namespace {

// The probe reads files by name, so every input goes through one temp file.
std::string g_path;

void Setup() {
    zv::fuzz::LoadMediaLibraries();
    char tmpl[] = "/tmp/zv_fuzz_probe_XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    g_path = tmpl;
    std::atexit([] { unlink(g_path.c_str()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    zv::TFFDecoder decoder;
    if (decoder.OpenMedia(g_path)) {
        (void)decoder.InfoText();
        (void)decoder.ReadStreamInfo();
        if (decoder.VideoStreamCount() > 0) decoder.DecodeNextPicture();
        decoder.CloseMedia();
    }
    return 0;
}
