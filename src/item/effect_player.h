// What the effects editor asks of its preview player: the same as the play
// control panel asks of its one.
#pragma once

#include "item/preview_player.h"

namespace zv {

using IEffectPlayer = IPreviewPlayer;

}  // namespace zv
