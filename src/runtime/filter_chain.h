// Filter chains given as text, set between two filters already in a graph.
#pragma once

#include <string>

#include "runtime/handles.h"

namespace zv {

// Parses chain into graph between the first output of from and the first
// input of to; the libraries' error code, >= 0 when linked.
int LinkFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                    AVFilterContext* to);

// A graph for single pictures, on one thread (a pool would cost more than it
// saves), from a "buffer" source named "in" made with srcArgs to a
// "buffersink" named "out", with nothing between them yet.
struct TPictureGraph {
    TFilterGraphHandle graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
};
// 0, or the libraries' error code: AVERROR(ENOMEM) with no graph when none
// could be allocated, else the error of making its two ends.
int MakePictureGraph(const std::string& srcArgs, TPictureGraph& g);

}  // namespace zv
