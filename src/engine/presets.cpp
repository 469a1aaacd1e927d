/*
 * Holds a constant table of named option sets for libx264 and turns a chosen preset, from that
 * table or from a text file, into settings on a TCustomFFmpeg. A table entry is plain text with
 * one name=value per line, the same form a preset file has, so both sources share one parser. The
 * text is searched for by whole name, then by codec name joined to the short name, then as a file
 * path. Its lines are applied from top to bottom through the object's own setters. A codec name
 * that the lookup depends on must therefore be set before the preset.
 */
#include "engine/presets.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/engine_util.h"

namespace zv {

namespace {

// The libx264 presets in the option names this generation of libx264 takes.
// Where an old setting was a generic flag it is now one of the encoder's own
// options; the correspondence, old -> here:
//   coder=0/1                      coder=cavlc/cabac
//   flags=+loop / -loop            x264-params deblock=0,0 / no-deblock=1 (the
//                                  generic loop flag no longer reaches x264)
//   cmp=+chroma                    x264-params chroma-me=1
//   partitions=+parti8x8...        partitions=i8x8,i4x4,p8x8,p4x4,b8x8 (those with "+")
//   me_method=X                    motion-est=X
//   me_range=N                     x264-params merange=N (the generic field is ignored)
//   directpred=0..3                direct-pred=none/spatial/temporal/auto
//   flags2 bpyramid                b-pyramid=normal/none
//   flags2 mixed_refs, wpred,      mixed-refs, weightb, 8x8dct, fast-pskip,
//   dct8x8, fastpskip, mbtree      mbtree (1/0)
//   wpredp=0..2                    weightp=none/simple/smart
//   cqp=0                          qp=0
// subq, g, keyint_min, sc_threshold, i_qfactor, b_strategy, qcomp, qmin, qmax,
// qdiff, bf, refs, trellis, level, maxrate and bufsize keep their names.
// An old flags2 line was relative to the codec's default flags, in which
// b-pyramid, mixed-refs, weighted B prediction and 8x8dct were off and mbtree
// on: the full presets therefore spell out "off" for those four when the old
// line did not name them, while the short add-on presets (baseline, ipod*,
// main) change only what they name. The x264-params line comes last because
// the encoder applies it after its own options anyway.
// clang-format off
const std::vector<TOptionsPreset> kBuiltinPresets = {
    {"libx264-baseline",
     "coder=cavlc\n"
     "bf=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "weightp=none\n"},
    {"libx264-default",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=7\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=3\n"
     "direct-pred=spatial\n"
     "trellis=1\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-fast",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=6\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=2\n"
     "direct-pred=spatial\n"
     "trellis=1\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-fast_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-faster",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=4\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=2\n"
     "direct-pred=spatial\n"
     "trellis=1\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "weightp=simple\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-faster_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=simple\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-fastfirstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=auto\n"
     "trellis=0\n"
     "b-pyramid=none\n"
     "weightb=0\n"
     "mixed-refs=0\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-hq",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=umh\n"
     "subq=8\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=4\n"
     "direct-pred=auto\n"
     "trellis=1\n"
     "weightb=1\n"
     "mixed-refs=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-ipod320",
     "coder=cavlc\n"
     "bf=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "level=13\n"
     "maxrate=768000\n"
     "bufsize=3000000\n"
     "weightp=none\n"},
    {"libx264-ipod640",
     "coder=cavlc\n"
     "bf=0\n"
     "refs=1\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "level=30\n"
     "maxrate=10000000\n"
     "bufsize=10000000\n"
     "weightp=none\n"},
    {"libx264-lossless_fast",
     "coder=cavlc\n"
     "partitions=i4x4,p8x8\n"
     "motion-est=hex\n"
     "subq=3\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "direct-pred=spatial\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "qp=0\n"
     "weightp=none\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-lossless_max",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4\n"
     "motion-est=esa\n"
     "subq=8\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=16\n"
     "direct-pred=spatial\n"
     "mixed-refs=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "weightb=0\n"
     "qp=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-lossless_medium",
     "coder=cabac\n"
     "partitions=i4x4,p8x8,p4x4\n"
     "motion-est=hex\n"
     "subq=5\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "direct-pred=spatial\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "qp=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-lossless_slow",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4\n"
     "motion-est=umh\n"
     "subq=6\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=2\n"
     "direct-pred=spatial\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightb=0\n"
     "qp=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-lossless_slower",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4\n"
     "motion-est=umh\n"
     "subq=8\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "refs=4\n"
     "direct-pred=spatial\n"
     "mixed-refs=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "weightb=0\n"
     "qp=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-lossless_ultrafast",
     "coder=cavlc\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=0\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "direct-pred=spatial\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "qp=0\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-main",
     "8x8dct=0\n"},
    {"libx264-max",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4,b8x8\n"
     "motion-est=tesa\n"
     "subq=10\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=16\n"
     "direct-pred=auto\n"
     "trellis=2\n"
     "weightb=1\n"
     "mixed-refs=1\n"
     "8x8dct=1\n"
     "fast-pskip=0\n"
     "b-pyramid=none\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=24\n"},
    {"libx264-medium",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=7\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=3\n"
     "direct-pred=spatial\n"
     "trellis=1\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-medium_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-normal",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=6\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=2\n"
     "direct-pred=auto\n"
     "trellis=0\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-placebo",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4,b8x8\n"
     "motion-est=tesa\n"
     "subq=10\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=16\n"
     "refs=16\n"
     "direct-pred=auto\n"
     "trellis=2\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=24\n"},
    {"libx264-placebo_firstpass",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4,b8x8\n"
     "motion-est=tesa\n"
     "subq=10\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=16\n"
     "refs=16\n"
     "direct-pred=auto\n"
     "trellis=2\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=24\n"},
    {"libx264-slow",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=umh\n"
     "subq=8\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=5\n"
     "direct-pred=auto\n"
     "trellis=1\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-slow_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=auto\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-slower",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4,b8x8\n"
     "motion-est=umh\n"
     "subq=9\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=8\n"
     "direct-pred=auto\n"
     "trellis=2\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-slower_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=auto\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-slowfirstpass",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=6\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=auto\n"
     "trellis=0\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-superfast",
     "coder=cabac\n"
     "partitions=i8x8,i4x4\n"
     "motion-est=dia\n"
     "subq=1\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "mbtree=0\n"
     "weightp=none\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-superfast_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=1\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "mbtree=0\n"
     "weightp=none\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-ultrafast",
     "coder=cavlc\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=0\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=0\n"
     "i_qfactor=0.71\n"
     "b_strategy=0\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=0\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "mbtree=0\n"
     "weightp=none\n"
     "x264-params=no-deblock=1:chroma-me=1:merange=16\n"},
    {"libx264-ultrafast_firstpass",
     "coder=cavlc\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=0\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=0\n"
     "i_qfactor=0.71\n"
     "b_strategy=0\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=0\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=none\n"
     "mixed-refs=0\n"
     "weightb=0\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "mbtree=0\n"
     "weightp=none\n"
     "x264-params=no-deblock=1:chroma-me=1:merange=16\n"},
    {"libx264-veryfast",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,b8x8\n"
     "motion-est=hex\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "mbtree=0\n"
     "weightp=none\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-veryfast_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=1\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=3\n"
     "refs=1\n"
     "direct-pred=spatial\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "mbtree=0\n"
     "weightp=none\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=16\n"},
    {"libx264-veryslow",
     "coder=cabac\n"
     "partitions=i8x8,i4x4,p8x8,p4x4,b8x8\n"
     "motion-est=umh\n"
     "subq=10\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=8\n"
     "refs=16\n"
     "direct-pred=auto\n"
     "trellis=2\n"
     "b-pyramid=normal\n"
     "mixed-refs=1\n"
     "weightb=1\n"
     "8x8dct=1\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=24\n"},
    {"libx264-veryslow_firstpass",
     "coder=cabac\n"
     "partitions=none\n"
     "motion-est=dia\n"
     "subq=2\n"
     "g=250\n"
     "keyint_min=25\n"
     "sc_threshold=40\n"
     "i_qfactor=0.71\n"
     "b_strategy=2\n"
     "qcomp=0.6\n"
     "qmin=10\n"
     "qmax=51\n"
     "qdiff=4\n"
     "bf=8\n"
     "refs=1\n"
     "direct-pred=auto\n"
     "trellis=0\n"
     "b-pyramid=normal\n"
     "mixed-refs=0\n"
     "weightb=1\n"
     "8x8dct=0\n"
     "fast-pskip=1\n"
     "weightp=smart\n"
     "x264-params=deblock=0,0:chroma-me=1:merange=24\n"},
};
// clang-format on

}  // namespace

const std::vector<TOptionsPreset>& BuiltinPresets() { return kBuiltinPresets; }

// Compares whole names, prefix included, so medium alone finds nothing while libx264-medium does.
// The pointer refers into the constant table, so it stays valid after the call and must not be
// freed. Null means no such entry and is not an error at this level; ApplyPreset takes it as the
// cue to try its next source.
const TOptionsPreset* FindBuiltinPreset(const std::string& name) {
    for (const auto& p : kBuiltinPresets) {
        // Entries are tried in table order and the first match ends the search, so if two entries
        // shared a name, the later one could not be reached. A new entry therefore needs a name of
        // its own.
        if (SameText(p.Name, name)) return &p;
    }
    return nullptr;
}

// Finds the preset's text, brings it to a common form and feeds it line by line to the setters.
// Options take effect while the text is being read, with no check of the whole beforehand: if the
// fifth option is rejected, the first four are already in place when the FFmpegException leaves. A
// caller that catches it must not assume the settings are unchanged.
void TCustomFFmpeg::ApplyPreset(const std::string& kind, const std::string& value) {
    // An empty kind or value means that no preset was asked for, which is not an error. Without
    // this test an empty value would go through the search and end in the not-found exception.
    if (kind.empty() || value.empty()) return;
    // Just the first letter of the kind matters, and in lower case: v and a select the video or
    // audio codec name for completing a short preset name, and f bypasses the table. Anything
    // after that letter is ignored.
    const char k = kind[0];
    // Serves the error messages of the parser below. It starts as the text the caller passed and
    // is replaced by the table's own name on a match, so a message about medium names
    // libx264-medium; for a file it remains the path.
    std::string presetName = value;
    std::string text;
    // Stays null when no table entry applies, and that is the sign further down that the text has
    // to come from a file.
    const TOptionsPreset* preset = nullptr;
    // With f the value is a path from the start, so a file that is named like a built-in preset
    // can still be loaded. For the other kinds the table is asked first, and a file with the same
    // name as an entry would be hidden by it.
    if (k != 'f') {
        // The value is tried as a full name before a codec is considered, so libx264-slow is found
        // even when no codec has been chosen yet.
        preset = FindBuiltinPreset(value);
        if (!preset) {
            std::string codec;
            // Short preset names depend on the encoder, so the codec name already set for this
            // kind of stream supplies the missing first half. Setting the codec after the preset
            // comes too late for this lookup.
            if (k == 'v' && !VideoCodecName.empty())
                codec = VideoCodecName;
            else if (k == 'a' && !AudioCodecName.empty())
                codec = AudioCodecName;
            else if (!SubtitleCodecName.empty())
                codec = SubtitleCodecName;
            // Without a codec name there is nothing to put before the dash, so the second lookup
            // is skipped and the value is left to be tried as a file.
            if (!codec.empty()) {
                // With VideoCodecName libx264 and the value medium, the first lookup fails and
                // this one asks for libx264-medium, which exists. With a codec that has no entries
                // in the table, the result is null again and the value falls through to the file
                // branch.
                preset = FindBuiltinPreset(codec + "-" + value);
                if (preset) presetName = preset->Name;
            }
        } else {
            presetName = preset->Name;
        }
    }
    // From here on the origin of the text no longer matters. A value that matched no entry is used
    // as a path exactly as given, without the codec name and without an added directory or
    // extension, so a relative path is resolved against the current directory of the process.
    if (preset) {
        text = preset->Text;
    } else {
        // The overload with an error code keeps the filesystem library from throwing its own
        // exception type. A missing path, a directory and a path that cannot be examined all yield
        // false, and the caller sees the same FFmpegException for each of them.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(value, ec))
            throw FFmpegException(Format("Preset \"%s\" not found", value.c_str()));
        // Binary mode keeps the Windows runtime from translating line ends, so the loop below gets
        // the bytes as stored and treats a file the same way on each platform.
        std::ifstream in(value, std::ios::binary);
        std::ostringstream ss;
        // Copies the whole file in one step. For an empty file the insertion puts ss in a failed
        // state because no character was transferred, but str() still returns an empty string; an
        // empty preset file is thus accepted and changes nothing.
        ss << in.rdbuf();
        text = ss.str();
    }

    // Brings CR LF, lone CR and lone LF to LF, since getline below splits at LF. A CR before an LF
    // is dropped and the LF is copied on the next turn, while a lone CR becomes an LF. For
    // example, a=1 CR LF b=2 CR c=3 turns into a=1 LF b=2 LF c=3. The built-in texts contain no CR
    // and pass through unchanged.
    std::string all;
    // Works by index because a CR can be judged only by the character after it. The size test
    // stands before that look ahead, so a CR at the very end is not read past and counts as a line
    // end.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            all += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n')
            all += '\n';
    }
    all = Trim(all);
    std::istringstream lines(all);
    std::string line;
    // getline also delivers a last line that has no LF after it, so the final option is not lost
    // when the text does not end in a line break. An empty text gives no turn at all.
    while (std::getline(lines, line)) {
        // Removes indents and trailing blanks of the single line, which the trim of the whole text
        // cannot reach. Blanks around the equals sign stay: bf = 3 would give a name ending in a
        // space and a value starting with one, so preset lines have to be written without them.
        line = Trim(line);
        // Blank lines may be used to separate options. There is no syntax for remarks: a line
        // starting with # is parsed like the others, and without an equals sign it ends in the
        // syntax exception.
        if (line.empty()) continue;
        // The split is at the first equals sign because values may contain more of them. In
        // x264-params=deblock=0,0:chroma-me=1:merange=16 the sign is found at index 11, so the
        // name is x264-params and everything from index 12 on, including the later equals signs,
        // is the value.
        size_t eq = line.find('=');
        std::string name = eq == std::string::npos ? line : line.substr(0, eq);
        // A line without an equals sign gets an empty value here, so that the next test rejects it
        // together with the other malformed lines.
        std::string val = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        // Both halves are required: bf, bf= and =3 all fail. An option therefore cannot be
        // switched on by its bare name or cleared with an empty value; the built-in texts write
        // such switches as 1 or 0, as in mbtree=0.
        if (name.empty() || val.empty())
            throw FFmpegException(
                Format("%s: Invalid syntax: \"%s\"", presetName.c_str(), line.c_str()));
        // The three codec names go to their own setters, and all other names to SetGenericOption,
        // whose false result stops the preset. The message then quotes the line and both of its
        // halves, which shows where it was split. A codec set from inside a preset does not change
        // which preset is being read, because the lookup is finished by now, but it can supply the
        // name for a later call.
        if (SameText(name, "acodec"))
            SetAudioCodec(val);
        else if (SameText(name, "vcodec"))
            SetVideoCodec(val);
        else if (SameText(name, "scodec"))
            SetSubtitleCodec(val);
        else if (!SetGenericOption(name, val))
            throw FFmpegException(
                Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                       presetName.c_str(), line.c_str(), name.c_str(), val.c_str()));
    }
}

}  // namespace zv
