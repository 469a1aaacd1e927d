// The private folder in which a chunked conversion keeps its parts, beside
// the output. A process that is killed cannot remove its folder, so making a
// new one first removes the folders of this machine's processes that are gone.
#pragma once

#include <string>

namespace zv {

// Makes a new folder ".zentrava-chunks-XXXXXX" in dir, marked with this
// machine's name and this process's id; empty when it cannot be made.
// Folders there of processes of this machine that no longer run go first;
// others (running, another machine's, unmarked) are left alone.
std::string MakeChunkFolder(const std::string& dir);

// Whether a marked chunk folder belongs to a process of this machine that no
// longer runs.
bool ChunkFolderIsStale(const std::string& folder);

}  // namespace zv
