/* Every function the loader binds from libswscale, as empty definitions. The
   build renames one of them, so that binding finds it missing. */
#include "runtime/ffapi_symbols.h"

#define ZV_STUB(name) \
    void name(void);  \
    void name(void) {}
ZV_SWSCALE_FUNCS(ZV_STUB)
