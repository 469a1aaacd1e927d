// Filter chains given as text, set between two filters already in a graph.
#pragma once

#include <string>

struct AVFilterContext;
struct AVFilterGraph;

namespace zv {

// Parses chain into graph between the first output of from and the first
// input of to; the libraries' error code, >= 0 when linked.
int LinkFilterChain(AVFilterGraph* graph, const std::string& chain, AVFilterContext* from,
                    AVFilterContext* to);

}  // namespace zv
