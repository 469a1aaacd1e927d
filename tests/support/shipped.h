// The catalog the program ships, as the tests find it beside the binaries,
// and one conversion run through the encoder alone, as the command line runs
// one. Header-only: the suites that use it link the catalog and the encoder.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder.h"
#include "profiles/data_adapter.h"
#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "support/media.h"

namespace zv::test {

inline const TPfDataAdapter& ShippedCatalog() {
    // The tests run in the folder of the binaries; never freed, as the tests
    // that name its profiles are made before main.
    static TPfDataAdapter* adapter = new TPfDataAdapter(std::filesystem::current_path().string());
    return *adapter;
}

inline const TProfile* FindShippedProfile(const std::string& id) {
    for (const auto& c : ShippedCatalog().General().Catalogs)
        for (const auto& p : c.Adp->Profiles)
            if (p->UniqueId == id) return p.get();
    return nullptr;
}

// The ids of the shipped profiles, or of those with pictures only. A catalog
// that cannot be read fails the suite that asks instead of giving no cases.
inline std::vector<std::string> ShippedProfileIds(bool withPicturesOnly = false) {
    std::vector<std::string> ids;
    try {
        for (const auto& c : ShippedCatalog().General().Catalogs)
            for (const auto& p : c.Adp->Profiles)
                if (!withPicturesOnly || !p->VideoCodecs.empty()) ids.push_back(p->UniqueId);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "catalog: " << e.what();
    }
    return ids;
}

// Letters and digits as they are, anything else '_': a part of a test's name.
inline std::string TestNamePart(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// A suite of whole conversions, one case a parameter: libraries loaded, only
// errors logged, a folder of its own for the outputs.
template <typename Param>
class ParamConversionTest : public ::testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        SetMainThreadToCurrent();
        LoadLibraries();
        TFFLogger::Default().SetLogLevel(llError);
    }
    TempDir dir_;
};

// Runs in -> out as the only task of enc to its end on this thread; result
// gets how it ended. Call under ASSERT_NO_FATAL_FAILURE.
inline void RunTaskAlone(TFFEncoder& enc, const TInputOptions& in, const TOutputOptions& out,
                         TTerminateInfo& result) {
    enc.OnTerminate = [&result](TObject*, const TTerminateInfo& info) {
        if (info.TaskIndex == 0) result = info;
    };
    const int t = enc.AddTask(in.FileName, &in);
    ASSERT_EQ(t, 0) << enc.LastErrMsg();
    ASSERT_TRUE(enc.SetOutputFile(t, out.FileName, &out)) << enc.LastErrMsg();
    enc.StartTask(0);
}

}  // namespace zv::test
