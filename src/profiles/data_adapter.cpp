/*
 * Finds the program's folders, loads the catalog from them and passes events and log text on to
 * whoever has registered. The folders are settled during construction, before the catalog is read.
 * Events go straight to the handlers present at that moment, while log text waits in a buffer
 * until a sink takes it.
 */
#include "profiles/data_adapter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace zv {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string HomeDir() {
    // An empty HOME counts as unset, so the result is never empty.
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string DocumentsFromUserDirs() {
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    fs::path file = (cfg && *cfg) ? fs::path(cfg) : fs::path(HomeDir()) / ".config";
    std::ifstream in(file / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t");
        // The key must be the first thing after the indent, which also skips lines commented out
        // with #.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        if (value.size() >= 2 && value.front() == '"') {
            auto close = value.find('"', 1);
            // For "$HOME/Docs" in quotes the closing quote is at 11, so 10 characters are kept;
            // without a closing quote the rest of the line is.
            value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        if (value.rfind("$HOME", 0) == 0) value = HomeDir() + value.substr(5);
        // Only an absolute path is accepted; after a relative or empty value the search goes on to
        // later lines.
        if (!value.empty() && value[0] == '/') return value;
    }
    return {};
}

}  // namespace

std::string DefaultAppDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the working directory stands in for the executable's folder.
    fs::path dir = ec ? fs::current_path(ec) : exe.parent_path();
    if (!fs::exists(dir / "Profile", ec)) {
        // An executable in /opt/bin without Profile beside it leads to a folder under /opt/share.
        // If Profile is missing there too, dir stays as it was.
        fs::path shared = dir.parent_path() / "share" / "zentrava";
        if (fs::exists(shared / "Profile", ec)) dir = shared;
    }
    return WithSlash(dir.string());
}

std::string DefaultOutputDir() {
    std::string docs;
    if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && *env) docs = env;
    if (docs.empty()) docs = DocumentsFromUserDirs();
    if (docs.empty()) docs = (fs::path(HomeDir()) / "Documents").string();
    while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
    return docs + "/Video Converter";
}

// The service is built from the member appDir_, not the parameter, so it gets the path with its
// slash; this relies on appDir_ being declared before service_.
TPfDataAdapter::TPfDataAdapter(const std::string& appDir)
    : appDir_(WithSlash(appDir)), outputDir_(DefaultOutputDir()), service_(appDir_) {
    service_.LoadCatalog("Profile/", "general.xml");
}

void TPfDataAdapter::SetCurrentItem(TMediaInfo* item) {
    // Stored before the calls, so a handler that asks for CurrentItem() already sees the new one.
    currentItem_ = item;
    for (int i = 0; i < kEventSlots; ++i) {
        // A copy: a handler may re-subscribe its own slot while it runs.
        TItemChangedHandler h = itemChanged_[static_cast<size_t>(i)];
        if (h) h(item);
    }
}

// The choice is not stored, so a handler registered later does not learn of it. Handlers are
// copied here for the same reason as in SetCurrentItem.
void TPfDataAdapter::ChooseProfile(const TProfile* profile) {
    for (int i = 0; i < kEventSlots; ++i) {
        TProfileChosenHandler h = profileChosen_[static_cast<size_t>(i)];
        if (h) h(profile);
    }
}

void TPfDataAdapter::SubscribeProfileChosen(int slot, TProfileChosenHandler handler) {
    // A negative slot turns into a huge index in the cast, so at() rejects it as well.
    profileChosen_.at(static_cast<size_t>(slot)) = std::move(handler);
}

void TPfDataAdapter::SubscribeItemChanged(int slot, TItemChangedHandler handler) {
    itemChanged_.at(static_cast<size_t>(slot)) = std::move(handler);
}

const std::vector<std::string>& TPfDataAdapter::GetCatalogList() {
    if (!catalogList_) {
        catalogList_ = std::make_unique<std::vector<std::string>>();
        for (const auto& c : General().Catalogs) {
            catalogList_->push_back(c.Adp->Name + "," + c.Adp->Icon + "," + c.Adp->ViewName);
        }
    }
    return *catalogList_;
}

const TProfileList* TPfDataAdapter::FindProfiles(const std::string& name) const {
    for (const auto& c : General().Catalogs) {
        // The pointer refers to the list inside the catalog, which service_ keeps; the caller does
        // not own it.
        if (c.Adp->Name == name) return &c.Adp->Profiles;
    }
    return nullptr;
}

void TPfDataAdapter::SetLogSink(ILogSink* sink) {
    logSink_ = sink;
    if (logSink_ && pendingLog_) {
        // The waiting text replaces the sink's content in one call, and clearing it keeps a later
        // sink from receiving it again.
        logSink_->SetText(*pendingLog_);
        pendingLog_.reset();
    }
}

void TPfDataAdapter::AppendLog(const std::string& text) {
    if (logSink_) {
        logSink_->AppendLine(text);
        return;
    }
    // Lines are joined without a trailing break: a and then b wait as a, a line break, b.
    if (pendingLog_) {
        *pendingLog_ += '\n';
        *pendingLog_ += text;
    } else {
        pendingLog_ = text;
    }
}

void TPfDataAdapter::SetLog(const std::string& text) {
    if (logSink_) {
        logSink_->SetText(text);
        return;
    }
    // Drops whatever was waiting, just as SetText would replace a sink's content.
    pendingLog_ = text;
}

}  // namespace zv
