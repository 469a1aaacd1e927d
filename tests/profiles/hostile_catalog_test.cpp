// Catalog files no sane catalog looks like: nested hundreds of thousands
// deep, a pipe in place of a file, an output extension that is a path.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "profiles/data_service.h"
#include <pthread.h>
#include <sys/stat.h>

namespace zv {
namespace {

using test::CategoryXml;
using test::GeneralXml;
using test::ProfileXml;

// Feeds odd catalog files to the profile loader and checks either the loaded data or the exact
// error text. Each test writes general.xml, and mostly p.xml, into a temporary tree, then calls
// the fixture's load helper, which builds a new service and loads on a thread of fixed stack size.
// A failed load comes back as a message and a good one as an empty string, after which the test
// can inspect the service that the fixture still holds.
constexpr int kDepth = 300000;

// "<b><b>...text...</b></b>" with depth levels.
std::string Nested(int depth, const std::string& text) {
    std::string s;
    // Each level costs 7 bytes, 3 for the opening tag and 4 for the closing one, so 300000 levels
    // take 2,100,000 bytes plus the text.
    s.reserve(static_cast<size_t>(depth) * 7 + text.size());
    for (int i = 0; i < depth; ++i) s += "<b>";
    s += text;
    for (int i = 0; i < depth; ++i) s += "</b>";
    return s;
}

// Runs fn on a thread with the usual 8 MB stack of a program's main thread.
void OnEightMegabyteStack(std::function<void()> fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 8u << 20 is 8,388,608 bytes, about 28 bytes for each of 300000 levels, so a reader that
    // recursed once per level would overflow this stack.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 8u << 20), 0);
    pthread_t t;
    auto body = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, &fn), 0);
    // The thread works through a pointer to this function's own fn, so the join must come before
    // the return; it also makes what fn wrote visible to the caller.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

class HostileCatalog : public ::testing::Test {
  protected:
    // The message of the load, empty when it succeeded.
    std::string Load() {
        service_ = std::make_unique<TPfDataService>(tree_.AppDir());
        std::string error;
        OnEightMegabyteStack([&] {
            // Caught inside the thread's function, because an exception cannot cross to the
            // joining thread and would end the program.
            try {
                service_->LoadCatalog("Profile/", "general.xml");
            } catch (const CatalogException& e) {
                error = e.what();
            }
        });
        return error;
    }
    test::CatalogTree tree_;
    std::unique_ptr<TPfDataService> service_;
};

TEST_F(HostileCatalog, TextNestedThreeHundredThousandDeepIsReadWhole) {
    tree_.Put("general.xml",
              GeneralXml(CategoryXml("c", "0", "c", {"p.xml"}), Nested(kDepth, "深处")));
    tree_.Put("p.xml",
              "<?xml version=\"1.0\"?>\n<profile unique_id=\"u\"><name>P</name>"
              "<full_name>" +
                  Nested(kDepth, "F") + "</full_name><desc>a<b>b" + Nested(kDepth, "c") +
                  "d</b>e</desc><icon/><catalog/>"
                  "<ext_name items=\"mp4\">mp4</ext_name></profile>");
    ASSERT_EQ(Load(), "");
    const TGeneral& g = service_->General();
    EXPECT_EQ(g.Name, "深处");
    const TProfile& p = *g.Catalogs.at(0).Adp->Profiles.at(0);
    EXPECT_EQ(p.FullName, "F");
    EXPECT_EQ(p.Desc, "abcde");  // text before, inside and after the deep part, in order
}

// The nesting itself is well formed; the mistake is the innermost p element, which has no href.
TEST_F(HostileCatalog, ADeepFileWithAMistakeFailsNamingFileAndItem) {
    tree_.Put("general.xml", "<g><name>x</name><catalog><c name='a' icon='0' viewname='v'>" +
                                 Nested(kDepth, "<p/>") + "</c></catalog></g>");
    std::string msg = Load();
    EXPECT_NE(msg.find(tree_.ProfileDir() + "general.xml"), std::string::npos) << msg.size();
    EXPECT_NE(msg.find("\"href\""), std::string::npos) << msg.substr(0, 200);
}

TEST_F(HostileCatalog, APipeInPlaceOfACatalogFileIsNamedNotWaitedFor) {
    tree_.MakeDir("Profile");
    tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {"p.xml"})));
    std::string fifo = tree_.ProfileDir() + "p.xml";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a loader that simply opened it would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Load(), fifo + ": Not a file but a pipe (FIFO)");
}

TEST_F(HostileCatalog, ADeviceNamedAsAProfileFileIsNotRead) {
    // Read to its end, /dev/zero would fill the memory.
    std::string up;
    // At the root, ".." stays at the root, so 40 steps reach /dev/zero from any folder at most 40
    // levels deep.
    for (int i = 0; i < 40; ++i) up += "../";
    const std::string href = up + "dev/zero";
    tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {href.c_str()})));
    EXPECT_EQ(Load(), tree_.ProfileDir() + href + ": Not a file but a device");
}

TEST_F(HostileCatalog, AnOutputExtensionIsAPlainName) {
    const struct {
        const char* ext;
        bool plain;
    } table[] = {
        {"mp4", true},  {"3gp", true},      {"M4V", true},     {"../../x", false},
        {"a/b", false}, {"mp4\\..", false}, {"tar.gz", false}, {"mp 4", false},
        {"", false},    {"视频", false},    {".mp4", false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(IsPlainExtName(row.ext), row.plain) << row.ext;
        tree_.Put("general.xml", GeneralXml(CategoryXml("c", "0", "c", {"p.xml"})));
        tree_.Put("p.xml", ProfileXml("P", "", row.ext, "mp4"));
        std::string msg = Load();
        if (row.plain) {
            EXPECT_EQ(msg, "") << row.ext;
            EXPECT_EQ(service_->General().Catalogs.at(0).Adp->Profiles.at(0)->ExtName, row.ext);
        } else {
            EXPECT_EQ(msg, tree_.ProfileDir() + "p.xml: bad output extension \"" + row.ext +
                               "\" in /profile/ext_name (letters and digits only)")
                << row.ext;
            // A refused profile leaves no category behind, not even the one from the valid
            // general.xml.
            EXPECT_TRUE(service_->General().Catalogs.empty());
        }
    }
}

}  // namespace
}  // namespace zv
