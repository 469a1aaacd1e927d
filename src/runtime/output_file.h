// Output files are written under a temporary name beside their final one and
// get the final name only once they are complete: a crash, a kill or a power
// cut leaves no broken file under a name that looks finished. No output ever
// replaces a file that exists.
#pragma once

#include <cstddef>
#include <string>

namespace zv {

// The temporary names put this between the final name's stem and its
// extension ("clip.partial.mp4", then "clip.partial-2.mp4", ...): the
// extension stays last for the muxers and for the user's tools.
inline constexpr const char* kPartialInfix = ".partial";
// Bytes a name made to fit its folder keeps free for the temporary form.
inline constexpr size_t kPartialExtra = 8;

// The n-th (1, 2, ...) temporary name of finalName, in the same folder. Its
// stem is shortened at a character boundary when the name would not fit the
// folder's file system.
std::string PartialFileName(const std::string& finalName, int n = 1);
// Whether a file name (without folder) has the temporary form.
bool IsPartialFileName(const std::string& name);
// The longest file name, in bytes, that the folder's file system takes
// (pathconf, else 255).
size_t NameMax(const std::string& dir);
// Nothing has this name, not even a dangling symbolic link.
bool NameIsFree(const std::string& path);
// Creates a new empty file under the first free temporary name of finalName;
// never opens a file that exists. Returns its descriptor (write only,
// close-on-exec), the name in partial, or -errno.
int CreatePartialFile(const std::string& finalName, std::string& partial);
// Gives a complete partial file its final name: its data reaches the disk
// first, the name never replaces an existing file, and the folder's entry is
// flushed after. 0, or -errno (-EEXIST when the final name is taken).
int CommitPartialFile(const std::string& partial, const std::string& finalName);

}  // namespace zv
