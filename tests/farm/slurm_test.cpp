// The farm recipe under Slurm: a one-node cluster of the test's own runs the
// chunk jobs as a job array and the join as a job that waits for them; the
// output is the whole conversion, as with GNU parallel on one machine.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "item/chunk_checks.h"
#include "item/cli_run.h"
#include "support/media.h"
#include <netinet/in.h>
#include <sys/socket.h>

namespace zv {
namespace {

// A port no one listens on now, for the cluster's daemons.
int FreePort(int& keep) {
    // The socket goes back to the caller still bound, which keeps the port reserved. It is left
    // open on failure too, so closing it is up to the caller in both cases.
    keep = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // The port stays zero from the initialiser, which makes bind pick a free one; getsockname then
    // reads back which.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (keep < 0 || bind(keep, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(keep, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    return ntohs(a.sin_port);
}

// A word for sh, whatever it holds.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Gives each test a cluster of its own under the test's directory, started in SetUp and stopped in
// TearDown. Submit blocks until its job has ended, so a test can check the output files right
// after it.
class SlurmFarm : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_TRUE(fs::exists("/usr/sbin/slurmctld") && fs::exists("/usr/sbin/munged"))
            << "slurm-wlm and munge (scripts/test --farm installs them)";
        cluster_ = dir_.file("cluster");
        script_ = fs::absolute(ZV_CLUSTER_SCRIPT).string();
        // Set in the test's own environment so that the cluster script and sbatch inherit it and
        // talk to this cluster.
        setenv("SLURM_CONF", (cluster_ + "/slurm.conf").c_str(), 1);
        int a = -1, b = -1;
        // Both sockets stay open until both ports are known, so the two can't be the same; they
        // are closed before the daemons need the ports.
        const int ctld = FreePort(a), slurmd = FreePort(b);
        close(a);
        close(b);
        ASSERT_GT(ctld, 0);
        ASSERT_GT(slurmd, 0);
        // Set before the start is tried, so that TearDown also stops a cluster that came up only
        // in part.
        started_ = true;
        CliRun r = CliIn(dir_.path(),
                         {script_, cluster_, "start", std::to_string(ctld), std::to_string(slurmd)},
                         true, "/bin/sh");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    void TearDown() override {
        if (started_) CliIn(dir_.path(), {script_, cluster_, "stop"}, true, "/bin/sh");
        unsetenv("SLURM_CONF");
    }
    // Submits the job script and waits for it to end; the job's id.
    std::string Submit(const std::string& name, const std::string& body,
                       const std::vector<std::string>& options) {
        const std::string file = dir_.file(name);
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        // With --parsable the output is just the id, and --wait makes sbatch return the job's own
        // exit status. In the log name %A is the array's job id and %a the task's index.
        std::vector<std::string> args = {"--parsable", "--wait", "-o",
                                         cluster_ + "/log/" + name + "-%A_%a.out"};
        // Options must precede the script, since sbatch passes whatever follows it to the script
        // as arguments.
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        CliRun r = CliIn(dir_.path(), args, true, "/usr/bin/sbatch");
        EXPECT_EQ(r.status, 0) << r.out << Logs();
        // The id may be followed by a semicolon and a cluster name: both "17;name" and "17" with a
        // newline give "17".
        return r.out.substr(0, r.out.find_first_of(";\n"));
    }
    std::string Logs() const {
        std::string all;
        for (const auto& e : fs::directory_iterator(cluster_ + "/log")) {
            std::ifstream in(e.path());
            all += "--- " + e.path().filename().string() + "\n" +
                   std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }
    std::string cluster_, script_;
    bool started_ = false;
};

TEST_F(SlurmFarm, AJobArrayOfChunksAndADependentJoinMakeTheWholeConversion) {
    test::MediaSpec spec = test::VideoAudio(6.0);
    // A key picture exactly every 12 pictures, with none added at scene cuts, so the places where
    // the source can be split are fixed: 0, 12, 24 and so on up to 144.
    spec.video->options["x264-params"] = "keyint=12:min-keyint=12:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("farm source.mp4"), spec);
    bool key = false;
    const auto source = Pictures(src, key);
    ASSERT_EQ(source.size(), 150u);
    const std::string cli = Quoted(fs::absolute("./zentrava-cli").string());
    const std::string settings = " --profile MP4 --size source ";

    // The task id is left for the job's shell to expand, so task 2 of the array converts chunk
    // "2/3".
    const std::string chunks =
        Submit("chunks.sh",
               "exec " + cli + " convert" + settings + "--chunk \"$SLURM_ARRAY_TASK_ID/3\" -o " +
                   Quoted(outDir_) + " " + Quoted(src),
               {"--array=1-3"});
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(FilesIn(outDir_).size(), 3u) << Logs();

    const std::string joinDir = dir_.file("joined");
    // The wildcard stays outside the quotes so that the job's shell expands it to the chunk files.
    // With afterok on the array's id, the join runs only once all three tasks have succeeded.
    Submit("join.sh",
           "exec " + cli + " join" + settings + "-o " + Quoted(joinDir) + " " + Quoted(src) + " " +
               Quoted(outDir_) + "/*.chunk-*-of-3.mp4",
           {"--dependency=afterok:" + chunks});
    ASSERT_TRUE(fs::exists(joinDir)) << Logs();
    const std::vector<std::string> outs = FilesIn(joinDir);
    ASSERT_EQ(outs.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the name's
    // prefix.
    EXPECT_EQ(fs::path(outs[0]).filename().string().rfind("farm source_(new)_", 0), 0u) << outs[0];
    ExpectTheWholeConversion(outs[0], src, source, 6.0, dir_.file("one piece"));
}

}  // namespace
}  // namespace zv
