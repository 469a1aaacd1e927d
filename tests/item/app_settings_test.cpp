// The program's settings file: what is written reads back, defaults fill
// what is missing, and values that cannot be right are left at theirs.
#include "item/app_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace zv {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named after the test, and removes it afterwards. SetUp does
// not create it, so a test begins with neither file nor folder.
class AppSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zv_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off before TearDown may have left a file here, which would spoil the
        // tests that count on none.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string File() const { return (dir_ / "zentrava" / "settings.conf").string(); }
    void WriteText(const std::string& text) {
        fs::create_directories(dir_ / "zentrava");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the caller reads it. Opening it replaces what an earlier call wrote.
        std::ofstream(File()) << text;
    }
    fs::path dir_;
};

TEST_F(AppSettingsTest, MissingFileGivesDefaults) {
    const TAppSettings s = ReadAppSettings(File());
    EXPECT_EQ(s, TAppSettings{});
    // The comparison above would hold for whatever defaults the struct has; these lines pin the
    // values themselves. KeepList has no value by default, which is not the same as false.
    EXPECT_EQ(s.Jobs, 0);
    EXPECT_EQ(s.Chunks, TChunkMode::Auto);
    EXPECT_FALSE(s.KeepList.has_value());
    EXPECT_TRUE(s.Notify);
    EXPECT_EQ(s.AfterConvert, TAfterMode::None);
    EXPECT_EQ(s.Skin, "Fashion");
}

TEST_F(AppSettingsTest, WrittenSettingsReadBackAndTheFolderIsMade) {
    // Jobs, Chunks, KeepList, Notify, AfterConvert and Skin get values other than their defaults,
    // so one that was not written or not read would show.
    TAppSettings s;
    s.OutputDir = "/home/user/视频 输出";
    s.Jobs = 3;
    s.Chunks = TChunkMode::Off;
    s.KeepList = false;
    s.Notify = false;
    s.AfterConvert = TAfterMode::PowerOff;
    s.Skin = "Classic";
    s.ConversionPreview = true;
    ASSERT_TRUE(WriteAppSettings(File(), s));
    EXPECT_EQ(ReadAppSettings(File()), s);
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "zentrava")) ++files;
    EXPECT_EQ(files, 1);

    // Off and a false KeepList were covered above; this covers the other values and writes over an
    // existing file.
    for (TChunkMode m : {TChunkMode::Auto, TChunkMode::On}) {
        s.Chunks = m;
        s.KeepList = true;
        ASSERT_TRUE(WriteAppSettings(File(), s));
        EXPECT_EQ(ReadAppSettings(File()), s);
    }
}

// Each line stands alone in the file. A number with a tail such as 3x is refused whole, not read
// as 3, and a line without a key or with an unknown one changes nothing.
TEST_F(AppSettingsTest, BadValuesKeepTheirDefaults) {
    struct TCase {
        const char* line;
    } cases[] = {
        {"jobs=-1"},
        {"jobs=65"},
        {"jobs=3x"},
        {"jobs="},
        {"chunks=sometimes"},
        {"keep_list=perhaps"},
        {"notify=2"},
        {"conversion_preview=maybe"},
        {"after_convert=reboot"},
        {"skin=../../etc/passwd"},
        {"skin=/tmp/x"},
        {"skin=.hidden"},
        {"output_folder=relative/dir"},
        {"no equals sign"},
        {"unknown_key=1"},
    };
    for (const TCase& c : cases) {
        WriteText(std::string(c.line) + "\n");
        EXPECT_EQ(ReadAppSettings(File()), TAppSettings{}) << c.line;
    }
}

TEST_F(AppSettingsTest, SpacesCommentsAndOtherKeysAreBorneWith) {
    // Spaces around key and value and the carriage return are dropped, the unknown key does not
    // stop the lines after it, and "off" reads as false.
    WriteText("# written by hand\n  jobs = 2 \r\nfuture_key=x\nskin=Classic\nkeep_list=off\n");
    const TAppSettings s = ReadAppSettings(File());
    EXPECT_EQ(s.Jobs, 2);
    EXPECT_EQ(s.Skin, "Classic");
    ASSERT_TRUE(s.KeepList.has_value());
    EXPECT_FALSE(*s.KeepList);
}

TEST_F(AppSettingsTest, AValueWithALineBreakIsNotWritten) {
    TAppSettings s;
    // Written as it is, the value would read back as two lines, the second setting Jobs to 9.
    s.OutputDir = "/tmp/a\njobs=9";
    EXPECT_FALSE(WriteAppSettings(File(), s));
    EXPECT_FALSE(fs::exists(File()));
}

TEST_F(AppSettingsTest, TheFileIsInTheConfigFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied, since changing the variable may invalidate the pointer getenv gave.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/zv_cfg", 1);
    // EXPECT rather than ASSERT, so that a failure still reaches the restoring of the variable at
    // the end.
    EXPECT_EQ(AppSettingsFile(), "/tmp/zv_cfg/zentrava/settings.conf");
    // A relative value is not a config folder.
    ::setenv("XDG_CONFIG_HOME", "cfg", 1);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(AppSettingsFile(),
              (fs::path(home && *home ? home : "/") / ".config/zentrava/settings.conf").string());
    // An unset variable is unset again, not left as an empty one.
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace zv
