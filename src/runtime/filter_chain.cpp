#include "runtime/filter_chain.h"

#include "runtime/ffapi.h"

namespace zv {

int LinkFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                    AVFilterContext* to) {
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    int ret = AVERROR(ENOMEM);
    if (outputs && inputs) {
        outputs->name = ff::av_strdup("in");
        outputs->filter_ctx = from;
        outputs->pad_idx = 0;
        inputs->name = ff::av_strdup("out");
        inputs->filter_ctx = to;
        inputs->pad_idx = 0;
        ret = ff::avfilter_graph_parse_ptr(graph, chain.c_str(), &inputs, &outputs, nullptr);
    }
    ff::avfilter_inout_free(&outputs);
    ff::avfilter_inout_free(&inputs);
    return ret;
}

}  // namespace zv
