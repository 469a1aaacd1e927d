// A temporary folder tree for the catalog and file search tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace zv::test {

// An instance owns one folder from constructor to destructor; copying is deleted because two
// owners would remove the same tree.
class TempTree {
  public:
    TempTree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zv_profiles_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // root_ is taken from that buffer afterwards.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root_ = tmpl;
    }
    ~TempTree() {
        std::error_code ec;
        // The error_code overload does not throw on a file system error, which would end the
        // program if it left this destructor.
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // rel must be relative: an absolute path would replace root_.
    std::string Path(const std::string& rel) const { return (root_ / rel).string(); }

    // Writes text into root/rel, creating the folders on the way.
    void Write(const std::string& rel, const std::string& text) const {
        std::filesystem::path p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + p.string());
    }
    void MakeDir(const std::string& rel) const { std::filesystem::create_directories(root_ / rel); }

  private:
    std::filesystem::path root_;
};

}  // namespace zv::test
