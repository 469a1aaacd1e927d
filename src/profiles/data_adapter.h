// The one profile adapter: owner of the catalog and of the program-wide paths,
// and the hub of the profile-chosen and item-changed events.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles/data_service.h"
#include "profiles/entities.h"

namespace zv {

class TMediaInfo;

// Where the operation log goes: the output panel in the application, the
// terminal in the CLI.
class ILogSink {
  public:
    virtual ~ILogSink() = default;
    virtual void AppendLine(const std::string& line) = 0;
    virtual void SetText(const std::string& text) = 0;
};

// The fixed subscribers; each registers its own slot when it is created.
enum TProfileChosenSlot : int {
    pcsOutputPanel = 0,
    pcsConversionList = 1,
    pcsQuickParams = 2,
    pcsMainWindow = 3,
    pcsFullParams = 5,
};
enum TItemChangedSlot : int {
    icsMainWindow = 0,
    icsPlayControl = 1,
    icsOutputPanel = 2,
    icsQuickParams = 3,
    icsFullParams = 5,
};
constexpr int kEventSlots = 6;

// The folder that holds Profile/, Skin/, Resource/ and LibAV/: the
// executable's folder in a build tree, <prefix>/share/zentrava when installed.
// With a trailing "/".
std::string DefaultAppDir();
// The XDG documents folder + "/Video Converter".
std::string DefaultOutputDir();

class TPfDataAdapter {
  public:
    using TProfileChosenHandler = std::function<void(const TProfile* profile)>;
    using TItemChangedHandler = std::function<void(TMediaInfo* item)>;

    // Reads appDir/Profile/general.xml; a catalog that cannot be read throws
    // CatalogException (nothing is caught here).
    explicit TPfDataAdapter(const std::string& appDir = DefaultAppDir());
    TPfDataAdapter(const TPfDataAdapter&) = delete;
    TPfDataAdapter& operator=(const TPfDataAdapter&) = delete;

    const std::string& AppDir() const { return appDir_; }  // ends with "/"
    const std::string& LibDirName() const { return libDirName_; }
    const std::string& OutputDir() const { return outputDir_; }
    void SetOutputDir(const std::string& dir) { outputDir_ = dir; }

    TPfDataService& Service() { return service_; }
    const TGeneral& General() const { return service_.General(); }

    TMediaInfo* CurrentItem() const { return currentItem_; }
    // Stores the item (null: nothing selected), then calls every item-changed
    // subscriber in slot order, also with null.
    void SetCurrentItem(TMediaInfo* item);
    // Calls every profile-chosen subscriber in slot order.
    void ChooseProfile(const TProfile* profile);

    // Slots 0 to 5; a later registration replaces the earlier one, an empty
    // handler clears the slot. Other indexes throw std::out_of_range.
    void SubscribeProfileChosen(int slot, TProfileChosenHandler handler);
    void SubscribeItemChanged(int slot, TItemChangedHandler handler);

    // One "Name,Icon,ViewName" text per category in catalog order; built on the
    // first call, the same list afterwards.
    const std::vector<std::string>& GetCatalogList();
    // The profiles of the first category whose name is exactly name; null when none.
    const TProfileList* FindProfiles(const std::string& name) const;

    // Lines logged before a sink is installed are kept and handed to it then.
    void SetLogSink(ILogSink* sink);
    void AppendLog(const std::string& text);
    void SetLog(const std::string& text);

  private:
    std::string appDir_;
    std::string libDirName_ = "LibAV";
    std::string outputDir_;
    TPfDataService service_;
    std::unique_ptr<std::vector<std::string>> catalogList_;
    TMediaInfo* currentItem_ = nullptr;
    std::array<TProfileChosenHandler, kEventSlots> profileChosen_;
    std::array<TItemChangedHandler, kEventSlots> itemChanged_;
    ILogSink* logSink_ = nullptr;
    std::optional<std::string> pendingLog_;  // the log text while no sink is installed
};

}  // namespace zv
