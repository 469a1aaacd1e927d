// Bitstream filters that hold packets back, split them or combine them: every
// packet a filter returns is written, and what the chain holds at the end too.
#include "run/run_fixture.h"

namespace zv::test {
namespace {

struct FilterCase {
    const char* name;
    int channels;  // of the 5 s source; its packets are 4096 bytes
    const char* options;
};

class BitstreamFilters : public RunTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(BitstreamFilters, WriteTheWholeStream) {
    const FilterCase& c = GetParam();
    const std::string in =
        MakeMedia(dir_.file("in.wav"), AudioOnly("pcm_s16le", 5.0, 44100, c.channels));
    const std::string out = dir_.file("out.wav");
    Configure({in}, out, c.options);
    RunThreaded();
    EXPECT_FALSE(task_->Error()) << task_->ErrorMessage();
    EXPECT_TRUE(task_->Finished());
    Probed p = FFProbe(out);
    ASSERT_TRUE(p.ok);
    // The last chunk is padded to a whole one.
    EXPECT_GE(p.duration, 5.0 - 0.001);
    EXPECT_LT(p.duration, 5.0 + 1024.0 / 44100 + 0.001);
    EXPECT_FALSE(LoggedContaining("failed for stream"));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, BitstreamFilters,
    ::testing::Values(
        // 2048 samples a packet: each becomes two chunks of 1024.
        FilterCase{"SplitPackets", 1, "acodec=copy\nabsf=pcm_rechunk\n"},
        // 341 samples a packet: the filter holds packets until a chunk is full.
        FilterCase{"HeldPackets", 6, "acodec=copy\nabsf=pcm_rechunk\n"},
        FilterCase{"EncodedThenSplit", 1, "acodec=pcm_s16le\nabsf=pcm_rechunk\n"},
        FilterCase{"TwoFiltersInAChain", 6, "acodec=copy\nabsf=pcm_rechunk\nabsf=null\n"}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// Packets of one stream as ffprobe counts them.
long CountPackets(const std::string& path) {
    const std::string cmd =
        "ffprobe -v quiet -select_streams v:0 -count_packets -show_entries "
        "stream=nb_read_packets -of default=nw=1:nk=1 '" +
        path + "'";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    long n = -1;
    if (std::fscanf(f, "%ld", &n) != 1) n = -1;
    pclose(f);
    return n;
}

TEST_F(RunTest, APacketTheFilterRefusesIsKept) {
    const std::string made = MakeMedia(dir_.file("made.mp4"), VideoAudio(2.0));
    // Garbage over a few packets: their length fields make the filter fail.
    const std::string in = MakeCorruptCopy(made, dir_.file("damaged.mp4"), 0.5, 6000, 7);
    const long packets = CountPackets(in);
    ASSERT_GT(packets, 0);
    const std::string out = dir_.file("annexb.nut");
    Configure({in}, out, "vcodec=copy\nan=1\nvbsf=h264_mp4toannexb\n");
    RunThreaded();
    ASSERT_FALSE(task_->Error()) << task_->ErrorMessage();
    ASSERT_TRUE(LoggedContaining("h264_mp4toannexb failed for stream 0, codec copy"));
    EXPECT_EQ(CountPackets(out), packets);
}

}  // namespace
}  // namespace zv::test
