// zentrava-cli convert --progress json as a supervisor reads it: every line
// of standard output one JSON object, a waiting line first, percent never
// going back, one final line per file with its state (done, failed with the
// error text, stopped on Ctrl-C); and the string encoding of odd names.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/convert_json.h"
#include "item/cli_run.h"
#include "runtime/main_thread.h"
#include "support/media.h"
#include <signal.h>

namespace zv {
namespace {

// One value of a flat JSON object.
struct JValue {
    enum Kind { Null, Bool, Number, String } kind = Null;
    std::string text;  // String: decoded; Number: as written
    bool flag = false;
};
using JObject = std::map<std::string, JValue>;

void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A strict reader of the flat objects the command writes (no nesting, no
// blanks); false on anything else, so a malformed line fails the test.
bool ReadString(const std::string& s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20) return false;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (i + 4 >= s.size()) return false;
                PutUtf8(out, static_cast<unsigned>(std::stoul(s.substr(i + 1, 4), nullptr, 16)));
                i += 4;
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

bool ParseObject(const std::string& s, JObject& obj) {
    size_t i = 0;
    if (s.empty() || s[i++] != '{') return false;
    while (i < s.size()) {
        std::string key;
        if (!ReadString(s, i, key) || i >= s.size() || s[i++] != ':') return false;
        JValue v;
        if (s[i] == '"') {
            v.kind = JValue::String;
            if (!ReadString(s, i, v.text)) return false;
        } else if (s.compare(i, 4, "null") == 0) {
            i += 4;
        } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
            v.kind = JValue::Bool;
            v.flag = s[i] == 't';
            i += v.flag ? 4 : 5;
        } else {
            v.kind = JValue::Number;
            while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '-'))
                v.text += s[i++];
            if (v.text.empty()) return false;
        }
        if (!obj.emplace(key, v).second) return false;
        if (i < s.size() && s[i] == ',') {
            ++i;
            continue;
        }
        return i + 1 == s.size() && s[i] == '}';
    }
    return false;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the output ends inside a line";
    return lines;
}

// The lines of each file in order; fails on any line that is not one of ours.
std::map<std::string, std::vector<JObject>> ByFile(const std::string& out) {
    std::map<std::string, std::vector<JObject>> files;
    for (const std::string& line : SplitLines(out)) {
        JObject o;
        EXPECT_TRUE(ParseObject(line, o)) << line;
        for (const char* key :
             {"file", "output", "state", "percent", "fps", "eta", "error", "final"})
            EXPECT_TRUE(o.count(key)) << key << " missing in " << line;
        if (!o.count("file")) continue;
        EXPECT_EQ(o["file"].kind, JValue::String) << line;
        EXPECT_EQ(o["output"].kind, JValue::String) << line;
        EXPECT_EQ(o["percent"].kind, JValue::Number) << line;
        EXPECT_EQ(o["final"].kind, JValue::Bool) << line;
        files[o["file"].text].push_back(o);
    }
    return files;
}

// What every file's lines must keep to; returns the final line.
JObject CheckSequence(const std::string& file, const std::vector<JObject>& lines) {
    SCOPED_TRACE(file);
    EXPECT_GE(lines.size(), 2u);
    if (lines.empty()) return {};
    EXPECT_EQ(lines.front().at("state").text, "waiting");
    int last = -1;
    for (size_t n = 0; n < lines.size(); ++n) {
        const JObject& o = lines[n];
        const int percent = std::stoi(o.at("percent").text);
        EXPECT_GE(percent, last) << "percent went back at line " << n;
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        last = percent;
        const bool final = n + 1 == lines.size();
        EXPECT_EQ(o.at("final").flag, final) << "line " << n;
        const std::string& state = o.at("state").text;
        if (!final) {
            EXPECT_TRUE(state == "waiting" || state == "converting") << state;
        }
        EXPECT_EQ(o.at("output").text, lines.front().at("output").text);
    }
    return lines.back();
}

class CliJson : public CliTest {};

TEST(JsonString, EscapesAndKeepsEveryLineValid) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain.mp4", "\"plain.mp4\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"tab\there\nnew\rline", "\"tab\\there\\nnew\\rline\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"视频 1.mkv", "\"视频 1.mkv\""},
        {"\xF0\x9F\x8E\xAC.mp4", "\"\xF0\x9F\x8E\xAC.mp4\""},
        // Not UTF-8: a lone byte, an overlong '/', a surrogate, a cut sequence.
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::JsonString(c.in), c.out) << c.in;
}

TEST_F(CliJson, EachFileGoesFromWaitingToOneFinalLine) {
    // A name with a quote, a tab and a byte that is not UTF-8, and a file
    // whose data was never written (a download cut after its index).
    std::string odd =
        test::MakeMedia(dir_.file("say \"hi\"\t\xFF.mkv"), test::VideoAudio(2.0, "mpeg4", "mp2"));
    test::MediaSpec spec = test::VideoAudio(1.0);
    spec.muxerOptions["movflags"] = "+faststart";
    std::string whole = test::MakeMedia(dir_.file("whole.mp4"), spec);
    std::string cut = test::MakeCutAfterIndex(whole, dir_.file("cut.mp4"));

    // One at a time: the second file waits, and what is said of that is for people.
    CliRun r = Cli({"convert", "--profile", "MKV", "--progress", "json", "--jobs", "1", "-o",
                    outDir_, odd, cut});
    EXPECT_EQ(r.status, 1) << r.out;
    auto files = ByFile(r.out);
    ASSERT_EQ(files.size(), 2u) << r.out;

    const std::string oddShown = dir_.file("say \"hi\"\t\xEF\xBF\xBD.mkv");
    ASSERT_TRUE(files.count(oddShown)) << r.out;
    JObject done = CheckSequence(oddShown, files[oddShown]);
    EXPECT_EQ(done["state"].text, "done");
    EXPECT_EQ(done["percent"].text, "100");
    EXPECT_EQ(done["error"].kind, JValue::Null);
    // The one output, named as shown but for the byte that is not UTF-8.
    std::vector<std::string> outputs = FilesIn(outDir_);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(cli::JsonString(outputs[0]), cli::JsonString(done["output"].text));
    EXPECT_NE(outputs[0], done["output"].text);

    ASSERT_TRUE(files.count(cut)) << r.out;
    JObject failed = CheckSequence(cut, files[cut]);
    EXPECT_EQ(failed["state"].text, "failed");
    EXPECT_EQ(failed["error"].kind, JValue::String);
    EXPECT_NE(failed["error"].text.find("holds no media data"), std::string::npos)
        << failed["error"].text;
    EXPECT_FALSE(fs::exists(failed["output"].text));
    EXPECT_EQ(r.out.find("->"), std::string::npos) << "stdout holds only JSON";
}

TEST_F(CliJson, CtrlCEndsEveryFileWithAStoppedLine) {
    std::string src = test::MakeMedia(dir_.file("long.mkv"), test::VideoAudio(8.0));
    int fd = -1;
    pid_t pid = Spawn({"convert", "--profile", "MP4", "--size", "1920x1080", "--progress", "json",
                       "-o", outDir_, src},
                      fd);
    ASSERT_GT(pid, 0);
    // Interrupted once the file is on its way.
    std::string seen;
    ReadLinesUntil(fd, seen, [](const std::string& line) {
        JObject o;
        return ParseObject(line, o) && o["state"].text == "converting" &&
               std::stoi(o["percent"].text) >= 5;
    });
    kill(pid, SIGINT);
    std::string all = seen + ReadAll(fd);
    EXPECT_EQ(Wait(pid), 130) << all;
    auto files = ByFile(all);
    ASSERT_EQ(files.size(), 1u) << all;
    JObject last = CheckSequence(src, files[src]);
    EXPECT_EQ(last["state"].text, "stopped") << all;
    EXPECT_LT(std::stoi(last["percent"].text), 100);
    EXPECT_TRUE(fs::exists(last["output"].text));
}

TEST_F(CliJson, ABadProgressValueIsAUsageError) {
    CliRun r = Cli({"convert", "--profile", "MKV", "--progress", "xml", "x.mkv"}, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("bad --progress 'xml' (want bar or json)"), std::string::npos) << r.out;
}

// A chunk job's final line names the chunk file it leaves.
TEST_F(CliJson, AChunkJobsFinalLineNamesTheChunk) {
    test::MediaSpec spec = test::VideoAudio(2.0);
    spec.video->options["x264-params"] = "keyint=10:min-keyint=10:scenecut=0";
    const std::string src = test::MakeMedia(dir_.file("part.mp4"), spec);
    CliRun r = Cli({"convert", "--profile", "MP4", "--chunk", "2/2", "--progress", "json", "-o",
                    outDir_, src});
    ASSERT_EQ(r.status, 0) << r.out;
    auto files = ByFile(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    JObject last = CheckSequence(src, files[src]);
    EXPECT_EQ(last["state"].text, "done");
    EXPECT_EQ(last["output"].text, outDir_ + "/part.chunk-2-of-2.mp4");
    EXPECT_TRUE(fs::exists(last["output"].text));
}

}  // namespace
}  // namespace zv
