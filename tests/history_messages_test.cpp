// What each program says of a history it cannot use, and that it leaves it
// as it was: a text file, a history of a newer version, a directory, a FIFO
// and a device under the history's name, and a history at its 2 GiB limit.
// Only a message about a history the next run can write says it will.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "stats/history_format.h"
#include "support/caller_sessions.h"
#include "support/history_board.h"
#include "support/node.h"
#include "support/test_util.h"

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself; in a helper function it would leave only the helper and the test would go on.
#define REQUIRE_FAKETIME() \
    if (!tb::fileExists(tb::kFaketimeBinary)) GTEST_SKIP() << "faketime is not installed"

namespace fs = std::filesystem;

// One header and one zeroed record, so the length is that of a history with one call. The header
// is encoded first and its version byte overwritten after; the other way round the encoding would
// put the version back.
std::string newerHistory() {
    std::string bytes(kHistoryHeaderSize + kHistoryRecordSize, '\0');
    encodeHistoryHeader(reinterpret_cast<unsigned char*>(bytes.data()));
    bytes[HistoryOffset::version] = 2;
    return bytes;
}

// What stands at the history's name, as the file system tells it.
std::string standing(const std::string& path) {
    // With an error_code these calls don't throw: a name that doesn't exist comes out as "other",
    // which then fails a comparison instead of ending the test.
    std::error_code ignored;
    // symlink_status looks at the name itself and status at what it leads to, so the device case
    // reads "link to device", and a link replaced by a plain file would show.
    const fs::file_status link = fs::symlink_status(path, ignored);
    const fs::file_status end = fs::status(path, ignored);
    std::string kind = fs::is_symlink(link) ? "link to " : "";
    // Only a regular file is read, its bytes becoming part of the answer, so two equal answers
    // mean unchanged contents. Opening a FIFO here would wait for a writer.
    if (fs::is_regular_file(end)) return kind + "file " + tb::readFile(path);
    if (fs::is_directory(end)) return kind + "directory";
    if (fs::is_fifo(end)) return kind + "fifo";
    if (fs::is_character_file(end)) return kind + "device";
    return kind + "other";
}

}  // namespace

TEST(HistoryMessagesTest, EachThingThatIsNoHistoryHasItsOwnSentence) {
    REQUIRE_FAKETIME();
    struct Case {
        const char* name;
        // Returns nothing because the FIFO case uses ASSERT_EQ, which needs a void function; a
        // failure there leaves the lambda, not the test.
        std::function<void(const std::string& path)> make;
        std::string run;   // the run's line
        std::string says;  // the viewer's sentence, before what it does about it
    } cases[] = {
        {"text", [](const std::string& p) { tb::writeFile(p, "not a history\r\n"); },
         "History callhist.dat not written: it is not a history file, or its header is "
         "damaged\n",
         "callhist.dat is not a history file, or its header is damaged"},
        {"newer version", [](const std::string& p) { tb::writeFile(p, newerHistory()); },
         "History callhist.dat not written: it is a history of version 2, newer than the version "
         "1 this program reads and writes; no run of this version adds to it (install the newer "
         "tallyback on every node)\n",
         "callhist.dat is a history of version 2, newer than the version 1 this program reads "
         "and writes"},
        {"directory", [](const std::string& p) { fs::create_directory(p); },
         "History callhist.dat not written: it is a directory, not a history file; no run writes "
         "it until a history takes its place (move it away; tallyback-stats --history-init then "
         "makes one)\n",
         "callhist.dat is a directory, not a history file"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0644)); },
         "History callhist.dat not written: it is a FIFO, not a history file; no run writes it "
         "until a history takes its place (move it away; tallyback-stats --history-init then "
         "makes one)\n",
         "callhist.dat is a FIFO, not a history file"},
        {"device", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
         "History callhist.dat not written: it is a device, not a history file; no run writes it "
         "until a history takes its place (move it away; tallyback-stats --history-init then "
         "makes one)\n",
         "callhist.dat is a device, not a history file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tb::Node board;
        std::vector<tb::BoardCall> calls = tb::boardCalls(1, 2, 1);
        tb::BoardLogs logs;
        logs.add(board, calls[0]);
        // This run comes before make, with no history under the name: the ring gets its first
        // call, and the name is still free for mkfifo and the others to take.
        ASSERT_EQ(0, tb::runAtEnd(board, calls[0]).status);
        const std::string path = board.workFile(kHistoryFileName);
        c.make(path);
        // Taken once the thing stands and before the second run, so the comparisons below cover
        // that run as well as every tool.
        const std::string before = standing(path);

        logs.add(board, calls[1]);
        tb::RunResult run = tb::runAtEnd(board, calls[1]);
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_EQ(1, tb::countOf(run.out, c.run)) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("next run")) << run.out;
        // The call refused by the history still reaches the ring: one from the run before make and
        // one from this run.
        EXPECT_EQ(2u, tb::ringCalls(board.read("callerlg.dat")).size());

        // The expected text is the case's sentence plus what the tool does about it, as in
        // "callhist.dat is a directory, not a history file; nothing was imported". The text case
        // ends at its sentence for --import and --rebuild, but not for --csv.
        struct Tool {
            std::vector<std::string> args;
            int status;
            std::string says;
        } tools[] = {
            {{"--import", "--node", "1", board.callerLogOf(1)},
             1,
             c.says + (std::string(c.name) == "text" ? "\n" : "; nothing was imported")},
            {{"--rebuild", "rebuilt.dat"},
             1,
             c.says + (std::string(c.name) == "text" ? "\n" : "; nothing was rebuilt\n")},
            {{"--csv"}, 0, c.says + "; only the calls in the ring are shown\n"},
            {{"--history-init"}, 1, "callhist.dat exists already; it was left as it is\n"},
        };
        for (const Tool& t : tools) {
            SCOPED_TRACE(t.args.front());
            tb::RunResult r = board.view(t.args, {}, {"PCBDAT=" + board.pcbdat});
            EXPECT_EQ(t.status, r.status) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("tallyback-stats: " + t.says)) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("next run")) << r.err;
            // A tool that refuses prints nothing on standard output; --csv succeeds and still
            // prints the ring's calls.
            if (t.status != 0) {
                EXPECT_EQ("", r.out);
            }
            // Checked after each tool, so that a change is reported under the trace of the tool
            // that made it.
            EXPECT_EQ(before, standing(path));
        }
        EXPECT_FALSE(board.has("rebuilt.dat"));
    }
}

// A history at its 2 GiB limit (a sparse file whose last records are sound,
// as far as a run reads back): the run says it is full and that no run adds
// to it, and leaves it as it was.
TEST(HistoryMessagesTest, AFullHistorySaysSo) {
    REQUIRE_FAKETIME();
    tb::Node board;
    std::vector<tb::BoardCall> calls = tb::boardCalls(1, 2, 1);
    tb::BoardLogs logs;
    logs.add(board, calls[0]);
    ASSERT_EQ(0, tb::runAtEnd(board, calls[0]).status);

    // The division rounds down: this is the largest count of whole records ending at or below
    // 2,147,483,647 bytes, so one more would pass the limit.
    const std::uint64_t records = (0x7FFFFFFFull - kHistoryHeaderSize) / kHistoryRecordSize;
    const std::uint64_t size = historyRecordOffset(records);
    const std::string path = board.workFile(kHistoryFileName);
    {
        // The inner block closes the stream, so the header is in the file before resize_file
        // extends it.
        std::ofstream out(path, std::ios::binary);
        unsigned char header[kHistoryHeaderSize];
        encodeHistoryHeader(header);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    // Growing the file fills it with zero bytes, which take little disk space where sparse files
    // are supported. Where the size is refused, the test is skipped, not failed.
    std::error_code failed;
    fs::resize_file(path, size, failed);
    if (failed) GTEST_SKIP() << "no sparse 2 GiB file here: " << failed.message();
    {
        // Opened for reading as well as writing because out alone would cut the file back to
        // nothing.
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        HistoryCall call;
        call.record.node = 9;
        for (std::uint64_t i = records - 2100; i < records; ++i) {
            // The index as start time makes each record differ from its neighbours, so a shifted
            // or repeated record would show in the comparison at the end.
            call.record.startTime = static_cast<std::int32_t>(i);
            unsigned char bytes[kHistoryRecordSize];
            encodeHistoryRecord(call, bytes);
            out.seekp(static_cast<std::streamoff>(historyRecordOffset(i)));
            out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        }
        ASSERT_TRUE(out.good());
    }
    // With records of 140 bytes this is 294,000 bytes, from the first record written above to the
    // end of the file. Reading only these spares the test from holding 2 GiB in memory.
    std::string tailBefore(140 * 2100, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(historyRecordOffset(records - 2100)));
        in.read(tailBefore.data(), static_cast<std::streamsize>(tailBefore.size()));
    }

    logs.add(board, calls[1]);
    tb::RunResult run = tb::runAtEnd(board, calls[1]);
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_EQ(1, tb::countOf(run.out,
                             "History callhist.dat not written: it can grow no further (the most a "
                             "history holds is 2 GiB); no run adds to it any more (keep it aside "
                             "and make a new one with tallyback-stats --history-init)\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("next run")) << run.out;
    EXPECT_EQ(2u, tb::ringCalls(board.read("callerlg.dat")).size());
    // The same size shows that nothing was appended or cut off; the bytes compared below show that
    // the last 2100 records weren't rewritten in place.
    EXPECT_EQ(size, fs::file_size(path));
    std::string tailAfter(tailBefore.size(), '\0');
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(historyRecordOffset(records - 2100)));
    in.read(tailAfter.data(), static_cast<std::streamsize>(tailAfter.size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, 294,000 bytes each,
    // on a failure.
    EXPECT_TRUE(tailAfter == tailBefore) << "the full history's last records changed";
}
