#include "runtime/hdr_colour.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zv {

bool IsHdrTransfer(int colorTrc) {
    return colorTrc == AVCOL_TRC_SMPTE2084 || colorTrc == AVCOL_TRC_ARIB_STD_B67;
}

std::string ToneMapFilters(int colorTrc, int colorPrimaries, int colorSpace, int colorRange,
                           const std::string& outFormat) {
    const char* tin = colorTrc == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
    const char* pin = colorPrimaries == AVCOL_PRI_BT709 ? "bt709" : "bt2020";
    const char* min = colorSpace == AVCOL_SPC_BT2020_CL ? "bt2020c"
                      : colorSpace == AVCOL_SPC_BT709   ? "bt709"
                                                        : "bt2020nc";
    const char* rin = colorRange == AVCOL_RANGE_JPEG ? "full" : "limited";
    // npl=100: SDR white is 100 cd/m2, so what the SDR range holds maps to
    // 0..1; mobius with its knee at 0.9 keeps that nearly as it was and rolls
    // only the highlights off (an SDR picture sent through HLG or PQ and back
    // comes out at 29-30 dB, 23 dB with the default knee of 0.3).
    return std::string("zscale=tin=") + tin + ":pin=" + pin + ":min=" + min + ":rin=" + rin +
           ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
           "tonemap=tonemap=mobius:param=0.9:desat=0,"
           "zscale=t=bt709:m=bt709:r=limited,format=" +
           outFormat;
}

}  // namespace zv
