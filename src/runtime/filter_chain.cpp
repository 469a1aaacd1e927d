/*
 * Makes a one-thread graph holding only a source and a sink, and parses a textual chain between
 * two filters of a graph. The graph owns the filters, so src and sink die with it. Neither
 * function configures the graph: avfilter_graph_config must follow the linking.
 */
#include "runtime/filter_chain.h"

#include "runtime/ffapi.h"
#include "runtime/handles.h"

namespace zv {

int LinkFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                    AVFilterContext* to) {
    TFilterInOutHandle outputs(ff::avfilter_inout_alloc());
    TFilterInOutHandle inputs(ff::avfilter_inout_alloc());
    if (!outputs || !inputs) return AVERROR(ENOMEM);
    // The names are seen from the chain: an unlabelled "scale=64:64" gets its input from "in" and
    // gives its output to "out". avfilter_inout_free frees the name, hence av_strdup.
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = from;
    outputs->pad_idx = 0;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = to;
    inputs->pad_idx = 0;
    // The parser takes the lists and leaves in them what it did not link.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int ret = ff::avfilter_graph_parse_ptr(graph, chain.c_str(), &in, &out, nullptr);
    inputs.reset(in);
    outputs.reset(out);
    return ret;
}

int MakePictureGraph(const std::string& srcArgs, TPictureGraph& g) {
    g = TPictureGraph{};
    g.graph.reset(ff::avfilter_graph_alloc());
    if (!g.graph) return AVERROR(ENOMEM);
    g.graph->nb_threads = 1;
    int rc = ff::avfilter_graph_create_filter(&g.src, ff::avfilter_get_by_name("buffer"), "in",
                                              srcArgs.c_str(), nullptr, g.graph.get());
    if (rc >= 0)
        rc = ff::avfilter_graph_create_filter(&g.sink, ff::avfilter_get_by_name("buffersink"),
                                              "out", nullptr, nullptr, g.graph.get());
    return rc;
}

}  // namespace zv
