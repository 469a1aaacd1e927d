/*
 * Gives the encoder a factory whose windows each pass their pictures to a TPreviewer of their own,
 * and forwards the preview switch to the encoder.
 */
#include "app/preview_windows.h"

#include <cstdint>
#include <memory>

#include "encoder/encoder.h"
#include "player/ui/previewer.h"

namespace zv {
namespace {

// A conversion task's preview window.
class TTaskPreviewer final : public IPreviewWindow {
  public:
    bool ShowPicture(TBitmap* bitmap, int frameNumber, int64_t time) override {
        return previewer_.ShowPicture(bitmap, frameNumber, time);
    }

  private:
    TPreviewer previewer_;
};

}  // namespace

void UsePreviewers(TFFEncoder& encoder) {
    // The lambda captures nothing, so it can outlive this call.
    encoder.SetPreviewWindowFactory([] { return std::make_unique<TTaskPreviewer>(); });
}

void SetConversionPreview(TFFEncoder& encoder, bool on) { encoder.SetPreview(on); }

}  // namespace zv
