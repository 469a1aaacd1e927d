/*
 * Adapts TPreviewer to the encoder's preview window interface: the encoder gets a factory that
 * builds a new wrapper from a file name, and the wrapper passes each picture on.
 */
#include "app/preview_windows.h"

#include <cstdint>
#include <memory>
#include <string>

#include "encoder/encoder.h"
#include "player/ui/previewer.h"

namespace zv {
namespace {

// A conversion task's preview window.
class TTaskPreviewer final : public IPreviewWindow {
  public:
    explicit TTaskPreviewer(const std::string& fileName) : previewer_(fileName) {}
    bool ShowPicture(TBitmap* bitmap, int frameNumber, int64_t time) override {
        return previewer_.ShowPicture(bitmap, frameNumber, time);
    }

  private:
    TPreviewer previewer_;
};

}  // namespace

void UsePreviewers(TFFEncoder& encoder) {
    // The lambda captures nothing, so it stays valid after this function returns.
    encoder.SetPreviewWindowFactory(
        [](const std::string& fileName) { return std::make_unique<TTaskPreviewer>(fileName); });
}

void SetConversionPreview(TFFEncoder& encoder, bool on) { encoder.SetPreview(on); }

}  // namespace zv
