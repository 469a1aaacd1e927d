// Feeds name=value option text to a fresh task.
//
// The first byte chooses whether codec and size lines are taken; the rest is
// parsed as option text, then its first line is also given to SetOption
// directly (names there are not lowered or filtered).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/task.h"
#include "fuzz_libs.h"
#include "runtime/logger.h"

namespace {

void Setup() { zv::fuzz::LoadMediaLibraries(); }

// Frame hooks load shared objects named by the text: not something to fuzz.
bool NamesHook(const std::string& text) { return text.find("vhook") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    if (size == 0) return 0;
    bool allowCodecAndSize = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (NamesHook(text)) return 0;

    zv::TCustomFFmpeg task;
    task.ResetTask();
    try {
        task.ParseOptionText(text, allowCodecAndSize);
    } catch (const zv::FFmpegException&) {
    } catch (const zv::ConvertException&) {
    }
    size_t lf = text.find('\n');
    std::string line = text.substr(0, lf);
    size_t eq = line.find('=');
    try {
        task.SetOption(line.substr(0, eq),
                       eq == std::string::npos ? std::string() : line.substr(eq + 1));
    } catch (const zv::FFmpegException&) {
    } catch (const zv::ConvertException&) {
    }
    // The level may have been changed by a loglevel line.
    zv::TFFLogger::Default().SetLogLevel(zv::llQuiet);
    task.ReleaseTask();
    return 0;
}
