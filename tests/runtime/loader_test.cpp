/*
 * Checks how the shared libraries are opened, counted and dropped, and that the ff function
 * pointers follow: set while a library is loaded, null once it is gone. The loader is one object
 * for the whole process, so the fixture clears its state before each of its tests. Failures are
 * provoked by pointing the search path at a stub folder or at a file of random bytes. Expected
 * messages are built by making the same dlopen or dlsym call directly, so they follow the wording
 * of the system.
 */
#include "runtime/loader.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runtime/ffapi.h"
#include "support/media.h"
#include <dlfcn.h>

namespace zv {
namespace {

// The build supplies this folder. Its libswscale.so.6 opens and has sws_getContext but lacks
// sws_scale, so binding fails partway through the library.
const std::string kStubDir = ZV_STUB_LIB_DIR;

// The text dlerror() gives for a failing dlopen or dlsym, as the loader sees it.
std::string DlopenError(const std::string& path) {
    // A handle that does open is closed again, so that this probe does not keep the library mapped
    // for the test that follows.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) {
        dlclose(h);
        return "(opened)";
    }
    return dlerror();
}

std::string DlsymError(const std::string& path, const char* symbol) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return "(not opened)";
    // Clears an error left by an earlier call, so the text read next belongs to this dlsym.
    dlerror();
    // The text is copied into a string before dlclose, which may replace the buffer dlerror points
    // to.
    std::string text = dlsym(h, symbol) ? "(found)" : dlerror();
    dlclose(h);
    return text;
}

// Starts from nothing loaded, whatever ran before in this process, and leaves
// the search to the system for whoever comes next.
class LoaderTest : public ::testing::Test {
  protected:
    // UnloadLibs drops the libraries whatever their reference count, so sets left loaded by an
    // earlier test do not matter. ReleaseLibs would take off one reference at a time.
    void SetUp() override { TFFLoader::Instance().UnloadLibs(kAllLibs); }
    void TearDown() override { TFFLoader::Instance().SetLibraryPath(""); }
};

TEST(Loader, FileNamesAreTheSonamesOfThisGeneration) {
    EXPECT_EQ(TFFLoader::FileName(libAVCodec), "libavcodec.so.59");
    EXPECT_EQ(TFFLoader::FileName(libAVFormat), "libavformat.so.59");
    EXPECT_EQ(TFFLoader::FileName(libAVUtil), "libavutil.so.57");
    EXPECT_EQ(TFFLoader::FileName(libSWScale), "libswscale.so.6");
    EXPECT_EQ(TFFLoader::FileName(libSWResample), "libswresample.so.4");
}

TEST_F(LoaderTest, StubLibraryLackingAFunctionIsReportedAndUnloaded) {
    const std::string stub = kStubDir + "/libswscale.so.6";
    const std::string expected =
        "Load function sws_scale@libswscale.so.6 error: " + DlsymError(stub, "sws_scale");
    // If the stub lacked this function too, the loader would stop at another name and the expected
    // message would not apply.
    ASSERT_EQ(DlsymError(stub, "sws_getContext"), "(found)") << "stub not built as expected";

    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath(kStubDir);
    EXPECT_FALSE(loader.Load(libSWScale));
    EXPECT_EQ(loader.LastError(), expected);
    EXPECT_FALSE(loader.Loaded(libSWScale));
    // The functions bound before the missing one are reset as well.
    EXPECT_EQ(ff::sws_getContext, nullptr);
    EXPECT_EQ(ff::sws_scale, nullptr);
}

TEST_F(LoaderTest, FailingLibraryUnloadsTheWholeSet) {
    TFFLoader& loader = TFFLoader::Instance();
    // The other libraries come from the system; only swscale is in the stub folder.
    loader.SetLibraryPath(kStubDir + "/");
    EXPECT_FALSE(loader.LoadLibs(kEncoderLibs));
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // message begins with the text. The rest comes from the system and is not compared.
    EXPECT_EQ(loader.LastError().rfind("Load function sws_scale@libswscale.so.6 error: ", 0), 0u)
        << loader.LastError();
    for (int i = 0; i < kLibCount; ++i) {
        if (kEncoderLibs & LibBit(static_cast<TLibIndex>(i))) {
            EXPECT_FALSE(loader.Loaded(i)) << TFFLoader::BaseName(i);
        }
    }
    EXPECT_FALSE(loader.AllLoaded(kEncoderLibs));
    EXPECT_EQ(ff::av_malloc, nullptr);
    EXPECT_EQ(ff::avcodec_open2, nullptr);
}

TEST_F(LoaderTest, LibraryFileThatCannotBeLoadedGivesLoadLibrary) {
    test::TempDir dir;
    // The file exists under the right name but is no valid library, so dlopen finds it and fails
    // on its content. The loader must report that and not go on to a system copy.
    const std::string path = test::MakeRandomBytesFile(dir.file("libavutil.so.57"), 4096);
    const std::string expected = "Load library " + path + " error: " + DlopenError(path);

    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath(dir.path());
    EXPECT_FALSE(loader.LoadLibs(kEncoderLibs));
    EXPECT_EQ(loader.LastError(), expected);
    EXPECT_FALSE(loader.Loaded(libAVUtil));
    EXPECT_FALSE(loader.AllLoaded(LibBit(libAVUtil)));
}

TEST_F(LoaderTest, LoadLibraryMessageOfADeepFolderIsWhole) {
    test::TempDir dir;
    std::string deep = dir.path();
    // Twelve names of 200 characters, each with a slash, add 12 * 201 = 2412 characters. Each name
    // stays under the usual limit of 255, while the whole path passes 2048.
    for (int i = 0; i < 12; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const std::string path = test::MakeRandomBytesFile(deep + "/libavutil.so.57", 4096);
    ASSERT_GT(path.size(), 2048u);  // longer than any fixed message buffer
    const std::string expected = "Load library " + path + " error: " + DlopenError(path);

    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath(deep);
    EXPECT_FALSE(loader.Load(libAVUtil));
    EXPECT_EQ(loader.LastError(), expected);
}

TEST_F(LoaderTest, RealSetLoadsOnce) {
    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath("");
    const TLibSet set = kEncoderLibs;
    ASSERT_TRUE(loader.LoadLibs(set)) << loader.LastError();
    EXPECT_TRUE(loader.AllLoaded(set));
    EXPECT_TRUE(loader.Loaded(libCRT));
    // Kept to compare after the second LoadLibs, which must leave the bound functions as they are.
    const auto open2 = ff::avcodec_open2;
    const auto scale = ff::sws_scale;
    ASSERT_NE(open2, nullptr);

    ASSERT_TRUE(loader.LoadLibs(set)) << loader.LastError();
    EXPECT_TRUE(loader.AllLoaded(set));
    EXPECT_EQ(ff::avcodec_open2, open2);
    EXPECT_EQ(ff::sws_scale, scale);

    // Had the second call opened the libraries again, one unload would leave
    // them mapped. (ThreadSanitizer builds keep them mapped on purpose.)
    loader.UnloadLibs(set);
    EXPECT_FALSE(loader.AllLoaded(set));
    EXPECT_EQ(ff::avcodec_open2, nullptr);
    for (int i : {libAVUtil, libAVCodec, libAVFormat, libSWScale}) {
        const std::string soname = TFFLoader::FileName(i);
        // RTLD_NOLOAD opens nothing new: it gives a handle if the library is already mapped and
        // null if not. A handle obtained this way still counts as a reference, hence the dlclose.
        void* h = dlopen(soname.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(h != nullptr, TFFLoader::kKeepsLibrariesMapped) << soname;
        if (h) dlclose(h);
    }

    // And the set loads again afterwards.
    ASSERT_TRUE(loader.LoadLibs(set)) << loader.LastError();
    EXPECT_NE(ff::avcodec_open2, nullptr);
    EXPECT_GT(ff::avcodec_version(), 0u);
}

// A broken library of one set must not take away what another set holds.
TEST_F(LoaderTest, FailedSetUnloadsOnlyWhatItLoaded) {
    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.LoadLibs(kEncoderLibs)) << loader.LastError();
    const auto open2 = ff::avcodec_open2;

    test::TempDir dir;
    test::MakeRandomBytesFile(dir.file(TFFLoader::FileName(libSDL)), 4096);
    // The new path affects later openings. Libraries already loaded stay as they are, so the
    // broken SDL file is what makes the player set fail.
    loader.SetLibraryPath(dir.path());
    EXPECT_FALSE(loader.LoadLibs(kPlayerLibs));
    EXPECT_EQ(loader.LastError().rfind("Load library " + dir.file("libSDL2-2.0.so.0"), 0), 0u)
        << loader.LastError();
    EXPECT_TRUE(loader.AllLoaded(kEncoderLibs));
    EXPECT_FALSE(loader.Loaded(libSDL));
    EXPECT_EQ(ff::avcodec_open2, open2);
    EXPECT_GT(ff::avcodec_version(), 0u);
    // A count of 1 shows that the failed set gave back any reference it took on libraries it
    // shares with the encoder set.
    for (int i : {libAVUtil, libAVCodec, libSWScale}) EXPECT_EQ(loader.References(i), 1);
}

// The two libraries show the difference: avutil was held before the failing call and stays, while
// swresample was opened by that call and goes, its functions reset to null.
TEST_F(LoaderTest, FailedSetKeepsEarlierLibrariesAndDropsItsOwn) {
    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.LoadLibs(LibBit(libAVUtil))) << loader.LastError();
    // avutil, then swresample, then swscale: the stub fails after swresample was loaded.
    loader.SetLibraryPath(kStubDir);
    EXPECT_FALSE(loader.LoadLibs(kEncoderLibs));
    EXPECT_TRUE(loader.Loaded(libAVUtil));
    EXPECT_NE(ff::av_malloc, nullptr);
    EXPECT_FALSE(loader.Loaded(libSWResample));
    EXPECT_EQ(ff::swr_alloc, nullptr);
    EXPECT_FALSE(loader.Loaded(libSWScale));
    EXPECT_EQ(loader.References(libAVUtil), 1);
}

// After both loads avutil and avcodec stand at 2 and avformat at 1. Releasing the encoder set
// brings them to 1 and 0, so avformat goes at once, and the second release takes the other two to
// 0.
TEST_F(LoaderTest, LastReleaseUnloads) {
    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath("");
    ASSERT_TRUE(loader.LoadLibs(kEncoderLibs)) << loader.LastError();
    ASSERT_TRUE(loader.LoadLibs(LibBit(libAVUtil) | LibBit(libAVCodec))) << loader.LastError();
    EXPECT_EQ(loader.References(libAVCodec), 2);
    loader.ReleaseLibs(kEncoderLibs);
    EXPECT_TRUE(loader.AllLoaded(LibBit(libAVUtil) | LibBit(libAVCodec)));
    EXPECT_FALSE(loader.Loaded(libAVFormat));
    EXPECT_EQ(ff::avformat_open_input, nullptr);
    loader.ReleaseLibs(LibBit(libAVUtil) | LibBit(libAVCodec));
    EXPECT_FALSE(loader.Loaded(libAVCodec));
    EXPECT_EQ(ff::avcodec_open2, nullptr);
    EXPECT_EQ(loader.References(libAVCodec), 0);
}

TEST(Loader, CodecLockIsReentrant) {
    std::recursive_mutex& lock = CodecLock();
    std::lock_guard<std::recursive_mutex> outer(lock);
    // The same thread already holds the lock through outer, so this succeeds because the mutex is
    // recursive. The unlock below pairs with this try_lock, and outer still releases its own hold.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
    EXPECT_EQ(&CodecLock(), &lock);
}

}  // namespace
}  // namespace zv
