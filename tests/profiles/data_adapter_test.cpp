/*
 * Checks the profile data adapter against a small catalog: name lookup and listing, the slots
 * through which subscribers hear of a chosen profile or a changed item, log buffering, and the
 * default folders. The fixture writes the XML files first and builds the adapter afterwards,
 * because the constructor reads them. Notification tests record the calls in a local vector and
 * compare it with the expected sequence. The output folder test steers its result through
 * environment variables that are put back at the end of their scope.
 */
#include "profiles/data_adapter.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include <stdlib.h>

namespace zv {
namespace {

using test::CategoryXml;
using test::GeneralXml;
using test::ProfileXml;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    // The old value is copied before the variable changes, since the pointer from getenv may
    // become invalid after setenv or unsetenv. A null value removes the variable for the scope
    // instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Guards for the same variable may be nested: destruction runs in reverse order, so the
    // innermost puts back what the next one out had set.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

  private:
    std::string name_;
    // Empty when the variable was not set at all, which differs from being set to an empty string;
    // the destructor relies on this to choose between setting and unsetting.
    std::optional<std::string> old_;
};

class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Two categories share the name "video" with different contents, so a lookup shows which
        // one it takes. c.xml is listed in two categories.
        tree_.Put("general.xml", GeneralXml(CategoryXml("video", "0", "视频", {"a.xml", "b.xml"}) +
                                            CategoryXml("audio", "8", "音频", {"c.xml"}) +
                                            CategoryXml("video", "1", "又一个", {"c.xml"})));
        tree_.Put("a.xml", ProfileXml("A", ""));
        tree_.Put("b.xml", ProfileXml("B", ""));
        tree_.Put("c.xml", ProfileXml("C", ""));
        adapter_ = std::make_unique<TPfDataAdapter>(tree_.AppDir());
    }
    // A stand-in item: the adapter only passes the pointer on.
    TMediaInfo* Item(int i) { return reinterpret_cast<TMediaInfo*>(&items_[i]); }

    test::CatalogTree tree_;
    std::unique_ptr<TPfDataAdapter> adapter_;
    int items_[3] = {};
};

TEST_F(AdapterTest, FixesThePathsAndReadsTheCatalog) {
    EXPECT_EQ(adapter_->AppDir(), tree_.AppDir() + "/");
    EXPECT_EQ(adapter_->LibDirName(), "LibAV");
    EXPECT_EQ(adapter_->General().Catalogs.size(), 3u);
    EXPECT_EQ(adapter_->CurrentItem(), nullptr);
    adapter_->SetOutputDir("/tmp/其他");
    EXPECT_EQ(adapter_->OutputDir(), "/tmp/其他");
}

TEST_F(AdapterTest, CatalogListIsBuiltOnceInCatalogOrder) {
    const std::vector<std::string>& first = adapter_->GetCatalogList();
    EXPECT_EQ(first, (std::vector<std::string>{"video,0,视频", "audio,8,音频", "video,1,又一个"}));
    // Comparing addresses shows that the second call returns the same vector and not an equal
    // copy, so a caller may keep the reference.
    EXPECT_EQ(&adapter_->GetCatalogList(), &first);
    EXPECT_EQ(adapter_->GetCatalogList(), first);
}

TEST_F(AdapterTest, FindProfilesTakesTheFirstExactName) {
    const TProfileList* video = adapter_->FindProfiles("video");
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->size(), 2u);
    EXPECT_EQ((*video)[0]->Name, "A");
    EXPECT_EQ(adapter_->FindProfiles("audio")->at(0)->Name, "C");
    // Names are compared with case, so "Video" does not find "video"; a name that is not found
    // gives null.
    EXPECT_EQ(adapter_->FindProfiles("Video"), nullptr);
    EXPECT_EQ(adapter_->FindProfiles("none"), nullptr);
    EXPECT_EQ(adapter_->FindProfiles(""), nullptr);
}

TEST_F(AdapterTest, HandlersRunInSlotOrderWhateverTheOrderOfSubscription) {
    std::vector<std::string> calls;
    const TProfile* seen = nullptr;
    for (int slot : {5, 0, 3, 1}) {
        // The slot is captured by value because the loop variable is gone by the time the handler
        // runs; the vector and the pointer outlive the calls and can be captured by reference.
        adapter_->SubscribeProfileChosen(slot, [&calls, &seen, slot](const TProfile* p) {
            calls.push_back("p" + std::to_string(slot));
            seen = p;
        });
        adapter_->SubscribeItemChanged(
            slot, [&calls, slot](TMediaInfo*) { calls.push_back("i" + std::to_string(slot)); });
    }
    const TProfile* b = adapter_->FindProfiles("video")->at(1).get();
    adapter_->ChooseProfile(b);
    EXPECT_EQ(calls, (std::vector<std::string>{"p0", "p1", "p3", "p5"}));
    EXPECT_EQ(seen, b);

    calls.clear();
    adapter_->SetCurrentItem(Item(0));
    EXPECT_EQ(calls, (std::vector<std::string>{"i0", "i1", "i3", "i5"}));
}

TEST_F(AdapterTest, SetCurrentItemStoresTheItemBeforeTellingSubscribers) {
    std::vector<TMediaInfo*> got;
    adapter_->SubscribeItemChanged(icsFullParams, [&](TMediaInfo* item) {
        // Checked inside the handler, because after the call the order of storing and notifying
        // could no longer be told apart.
        EXPECT_EQ(adapter_->CurrentItem(), item);
        got.push_back(item);
    });
    adapter_->SetCurrentItem(Item(1));
    adapter_->SetCurrentItem(nullptr);  // nothing selected: still every subscriber
    EXPECT_EQ(got, (std::vector<TMediaInfo*>{Item(1), nullptr}));
    EXPECT_EQ(adapter_->CurrentItem(), nullptr);
}

TEST_F(AdapterTest, ASlotRegisteredTwiceKeepsTheSecondHandler) {
    std::vector<std::string> calls;
    adapter_->SubscribeProfileChosen(2, [&](const TProfile*) { calls.push_back("first"); });
    adapter_->SubscribeProfileChosen(2, [&](const TProfile*) { calls.push_back("second"); });
    adapter_->SubscribeItemChanged(4, [&](TMediaInfo*) { calls.push_back("first item"); });
    adapter_->SubscribeItemChanged(4, [&](TMediaInfo*) { calls.push_back("second item"); });
    adapter_->ChooseProfile(nullptr);
    adapter_->SetCurrentItem(Item(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "second item"}));

    calls.clear();
    adapter_->SubscribeProfileChosen(2, nullptr);  // an empty handler clears the slot
    adapter_->ChooseProfile(nullptr);
    EXPECT_TRUE(calls.empty());
}

TEST_F(AdapterTest, AHandlerMayReplaceItsOwnSlotWhileItRuns) {
    int firstRuns = 0, secondRuns = 0;
    adapter_->SubscribeItemChanged(0, [&](TMediaInfo*) {
        ++firstRuns;
        // This assignment replaces the handler that is still running, so the adapter must not
        // destroy it under its own feet. The new handler must also wait for the next change: the
        // first call counts only firstRuns, the second only secondRuns.
        adapter_->SubscribeItemChanged(0, [&](TMediaInfo*) { ++secondRuns; });
    });
    adapter_->SetCurrentItem(Item(0));
    adapter_->SetCurrentItem(Item(1));
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 1);
}

TEST_F(AdapterTest, SlotsOutsideZeroToFiveAreRefused) {
    auto h = [](const TProfile*) {};
    EXPECT_THROW(adapter_->SubscribeProfileChosen(6, h), std::out_of_range);
    EXPECT_THROW(adapter_->SubscribeProfileChosen(-1, h), std::out_of_range);
    // The slot count itself is already out of range, as slots are numbered from zero.
    EXPECT_THROW(adapter_->SubscribeItemChanged(kEventSlots, [](TMediaInfo*) {}),
                 std::out_of_range);
}

class RecordingSink : public ILogSink {
  public:
    void AppendLine(const std::string& line) override { events.push_back("+" + line); }
    void SetText(const std::string& text) override { events.push_back("=" + text); }
    std::vector<std::string> events;
};

TEST_F(AdapterTest, LogLinesReachTheSinkAndEarlyLinesAreKept) {
    adapter_->AppendLog("***库加载失败");
    adapter_->AppendLog("");
    adapter_->AppendLog("second");
    RecordingSink sink;
    // Lines logged before a sink exists arrive as one SetText call, joined by line breaks. The
    // empty line counts too, so three lines give two breaks in a row before "second". Later lines
    // go out singly through AppendLine.
    adapter_->SetLogSink(&sink);
    adapter_->AppendLog("after");
    adapter_->SetLog("cleared");
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"=***库加载失败\n\nsecond", "+after", "=cleared"}));

    adapter_->SetLogSink(nullptr);
    adapter_->SetLog("x");
    adapter_->AppendLog("y");
    RecordingSink other;
    adapter_->SetLogSink(&other);
    // Without a sink, SetLog starts the kept text anew and AppendLog adds to it, so "x" and "y"
    // arrive as one text and "cleared" is gone.
    EXPECT_EQ(other.events, std::vector<std::string>{"=x\ny"});
}

TEST_F(AdapterTest, ANewSinkGetsNothingWhenNothingWasLogged) {
    RecordingSink sink;
    adapter_->SetLogSink(&sink);
    EXPECT_TRUE(sink.events.empty());
}

TEST(AdapterCreationTest, ACatalogThatCannotBeReadFailsTheCreation) {
    test::CatalogTree tree;
    tree.MakeDir("Profile");
    try {
        // The folder exists but holds no general.xml, so the constructor itself must throw.
        TPfDataAdapter adapter(tree.AppDir());
        FAIL() << "created without a catalog";
    } catch (const CatalogException& e) {
        EXPECT_EQ(e.FileName(), tree.ProfileDir() + "general.xml");
        EXPECT_NE(std::string(e.what()).find(tree.ProfileDir() + "general.xml"), std::string::npos);
    }
}

TEST(OutputDirTest, FollowsTheXdgDocumentsFolder) {
    test::TempTree home;
    // HOME points into an empty tree so that the settings of the user running the test cannot
    // change the result.
    ScopedEnv h("HOME", home.Root().c_str());
    ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
    {
        // The variable wins over the other sources, and its trailing slash must not be doubled.
        // The inner scope ends before the next guard unsets the variable for the rest of the test.
        ScopedEnv docs("XDG_DOCUMENTS_DIR", "/data/文档/");
        EXPECT_EQ(DefaultOutputDir(), "/data/文档/Video Converter");
    }
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(DefaultOutputDir(), home.Path("Documents") + "/Video Converter");

    home.Write(".config/user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/我的文档\"\n");
    // The text $HOME inside the file is replaced by the value of the variable.
    EXPECT_EQ(DefaultOutputDir(), home.Path("我的文档") + "/Video Converter");

    test::TempTree config;
    config.Write("user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    ScopedEnv cfg2("XDG_CONFIG_HOME", config.Root().c_str());
    // Both settings files exist now; the one under XDG_CONFIG_HOME is used and the one under HOME
    // is passed over.
    EXPECT_EQ(DefaultOutputDir(), "/srv/docs/Video Converter");
}

TEST(AppDirTest, IsTheFolderHoldingTheShippedCatalog) {
    // The test runs beside the build's data folders.
    std::string dir = DefaultAppDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "Profile/general.xml")) << dir;
}

}  // namespace
}  // namespace zv
