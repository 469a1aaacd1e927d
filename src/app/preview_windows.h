// The conversion tasks' preview windows (TPreviewer) and the encoder's preview
// switch, for the main window, which cannot include the encoder's header
// beside the player's (their hook event types share names).
#pragma once

namespace zv {

class TFFEncoder;

// Every task the encoder adds from now on shows its preview in a TPreviewer.
void UsePreviewers(TFFEncoder& encoder);
// The encoder's Preview: on for the tasks to come and the running ones.
void SetConversionPreview(TFFEncoder& encoder, bool on);

}  // namespace zv
