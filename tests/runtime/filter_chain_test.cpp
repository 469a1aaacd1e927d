// Picture graphs: a source and a sink made in one step, a chain linked
// between them, and what is refused said by its code.
#include "runtime/filter_chain.h"

#include <cstring>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "runtime/handles.h"
#include "support/media.h"

namespace zv {
namespace {

// These values must match the frame pushed in the first test: 64x48, with pix_fmt 0 being
// AV_PIX_FMT_YUV420P.
constexpr const char* kSource = "video_size=64x48:pix_fmt=0:time_base=1/25:pixel_aspect=1/1";

// The order matters: the ends are made, the chain is linked between them, the graph is configured,
// and then a frame can go in and come out.
TEST(PictureGraph, CarriesAPictureThroughTheChainLinkedBetweenItsEnds) {
    test::LoadLibraries();
    TPictureGraph g;
    ASSERT_EQ(MakePictureGraph(kSource, g), 0);
    ASSERT_TRUE(g.graph);
    ASSERT_NE(g.src, nullptr);
    ASSERT_NE(g.sink, nullptr);
    EXPECT_EQ(g.graph->nb_threads, 1);
    EXPECT_STREQ(g.src->name, "in");
    EXPECT_STREQ(g.sink->name, "out");
    ASSERT_GE(LinkFilterChain(g.graph.get(), "hflip,scale=32:24", g.src, g.sink), 0);
    ASSERT_GE(ff::avfilter_graph_config(g.graph.get(), nullptr), 0);

    TFrameHandle in(ff::av_frame_alloc());
    ASSERT_TRUE(in);
    in->width = 64;
    in->height = 48;
    in->format = AV_PIX_FMT_YUV420P;
    // Width, height and format must be set before this call, which sizes the planes from them.
    // Alignment 0 lets the library choose, so linesize may exceed the picture width and the rows
    // below are filled one at a time.
    ASSERT_GE(ff::av_frame_get_buffer(in.get(), 0), 0);
    for (int p = 0; p < 3; ++p) {
        // In 4:2:0 the two chroma planes have half the width and height, 32x24 here.
        const int rows = p == 0 ? 48 : 24;
        for (int y = 0; y < rows; ++y)
            std::memset(in->data[p] + static_cast<ptrdiff_t>(y) * in->linesize[p], 128,
                        static_cast<size_t>(p == 0 ? 64 : 32));
    }
    in->pts = 0;
    // Without flags the source takes over the frame's reference, leaving in as an empty frame that
    // its handle still frees.
    ASSERT_GE(ff::av_buffersrc_add_frame_flags(g.src, in.get(), 0), 0);
    TFrameHandle out(ff::av_frame_alloc());
    ASSERT_GE(ff::av_buffersink_get_frame(g.sink, out.get()), 0);
    EXPECT_EQ(out->width, 32);
    EXPECT_EQ(out->height, 24);
}

TEST(PictureGraph, ARefusedSourceOrChainGivesTheLibrariesCode) {
    test::LoadLibraries();
    struct Case {
        const char* source;
        const char* chain;  // null: not linked
    };
    const Case cases[] = {
        {"video_size=64x48:time_base=1/25", nullptr},  // no pixel format
        {"video_size=64x48:pix_fmt=0:no_such_option=1", nullptr},
        {kSource, "no_such_filter"},
        {kSource, "scale=w=:h="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " | " + (c.chain ? c.chain : "-"));
        TPictureGraph g;
        const int rc = MakePictureGraph(c.source, g);
        // The graph itself was made: only its ends were refused.
        EXPECT_TRUE(g.graph);
        if (!c.chain) {
            EXPECT_LT(rc, 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // A bad chain must be refused while linking, before the graph is configured.
        EXPECT_LT(LinkFilterChain(g.graph.get(), c.chain, g.src, g.sink), 0);
    }
}

}  // namespace
}  // namespace zv
