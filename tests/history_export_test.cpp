// --json and --csv over a long history, written as they are made: the bytes
// as the build that held every call and the whole text in memory wrote them
// (golden digests), the same as the ring's own export wherever both list
// the same calls, within a small memory limit, and a write that fails part
// of the way said as ever, with no half file left.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "stats/history_format.h"
#include "support/history_board.h"
#include "support/test_util.h"
#include "viewer_fixture.h"

using namespace viewer_test;

namespace {

// FNV-1a, 64 bits: a digest of an export to hold beside a test case.
std::uint64_t digestOf(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string hexOf(std::uint64_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The same numbers on every host: a linear congruential generator.
struct Numbers {
    std::uint64_t state;
    std::uint32_t next(std::uint32_t below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33) % below;
    }
};

// A caller-typed text of up to 25 bytes, from letters and the bytes every
// rule of the exports is about: quotes, commas, line ends, control bytes,
// CP437's upper half, and the first bytes a spreadsheet takes for a formula.
void typedText(Numbers& numbers, char* field) {
    static const char kBytes[] = "AB yz09,\"\r\n\t\x1b\x07\x7f=+-@\\'\x80\x9b\xe1\xfe\xff";
    std::memset(field, 0, kTextFieldSize);
    const std::uint32_t length = numbers.next(26);
    for (std::uint32_t i = 0; i < length; ++i) field[i] = kBytes[numbers.next(sizeof kBytes - 1)];
}

// An older call numbered n: every field from the numbers, its start in
// 1990 to 1998 (a few not a real date or time), the ring's all in 1999.
HistoryCall olderCall(Numbers& numbers, std::size_t n) {
    HistoryCall call;
    CallRecord& r = call.record;
    r.node = static_cast<std::int16_t>(1 + numbers.next(9));
    r.type = static_cast<std::int16_t>(1 + numbers.next(3));
    r.downloads = static_cast<std::int16_t>(numbers.next(6));
    r.downloadBytes = static_cast<std::int32_t>(numbers.next(2000000000)) - 1000000000;
    r.uploads = static_cast<std::int16_t>(numbers.next(4));
    r.uploadBytes = static_cast<std::int32_t>(numbers.next(1000000));
    r.messages = static_cast<std::int16_t>(numbers.next(5));
    r.newUser = static_cast<std::int16_t>(numbers.next(2));
    r.security = static_cast<std::int16_t>(numbers.next(256));
    r.connectRate = numbers.next(4) == 0 ? -1 : 2400 * static_cast<std::int32_t>(numbers.next(15));
    r.numCalls = static_cast<std::int32_t>(n);
    typedText(numbers, r.user);
    typedText(numbers, r.location);
    const int year = 90 + static_cast<int>(n % 9), month = 1 + static_cast<int>(n / 9 % 12);
    r.startDate = year * 10000 + (1 + static_cast<int>(n % 28)) * 100 + month;
    r.startTime = static_cast<std::int32_t>(numbers.next(1440));
    if (n % 97 == 5) r.startTime = 1500;    // no real time
    if (n % 89 == 3) r.startDate = 991399;  // no real date
    r.endDate = n % 10 == 0 ? r.startDate + 100 : r.startDate;
    r.endTime = static_cast<std::int32_t>(numbers.next(1440));
    r.logStart = numbers.next(0xFFFFFFFFu);
    r.logEnd = numbers.next(0xFFFFFFFFu);
    r.disconnect = static_cast<std::uint8_t>(1 + numbers.next(5));
    r.noShow = numbers.next(3) == 0 ? static_cast<std::uint8_t>(numbers.next(5)) : NoShowNone;
    call.flags = n % 23 == 0 ? HistoryKeptOut : 0;
    return call;
}

// A board with a full ring (1001 calls, current at slot 400) and a history
// of `older` generated calls, a damaged record among them, then the ring's
// oldest 700 calls (the other 301 stored since the history could last be
// written) and a torn tail.  In ring: the same statistics file alone.
struct ExportBoard {
    tb::ScopedTempDir dir;
    tb::ScopedTempDir ring;

    explicit ExportBoard(std::size_t older) {
        StatsFixture stats = wrapped(1000, 400);
        stats.head.callerTotals = sampleTotals(12);
        tb::writeFile(dir.file("callerlg.dat"), stats.bytes());
        tb::writeFile(ring.file("callerlg.dat"), stats.bytes());
        unsigned char header[kHistoryHeaderSize];
        encodeHistoryHeader(header);
        std::string history(reinterpret_cast<const char*>(header), kHistoryHeaderSize);
        Numbers numbers{older};
        for (std::size_t n = 0; n < older; ++n) {
            std::string record = tb::historyRecordBytes(olderCall(numbers, n));
            if (n == older / 2) record[60] ^= 0x20;  // its checksum no longer holds
            history += record;
        }
        for (int i = 0; i < 700; ++i) {
            HistoryCall call;
            call.record = stats.slots[static_cast<std::size_t>((401 + i) % 1001)];
            history += tb::historyRecordBytes(call);
        }
        history += std::string(kHistoryRecordSize / 2, '\x55');
        tb::writeFile(dir.file("callhist.dat"), history);
    }
};

tb::RunResult view(const std::string& where, const std::vector<std::string>& args) {
    return viewStats(where, args, tb::boardClock());
}

std::set<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names = tb::namesIn(dir);
    return std::set<std::string>(names.begin(), names.end());
}

const char* const kDamageNote =
    "tallyback-stats: callhist.dat: 1 damaged record skipped, record 20000 (bytes 2800016 to "
    "2800155); the other 40699 records are read\n";

}  // namespace

// Each export of 40,000 older calls and the ring, byte for byte as the
// build before wrote it when it held every call and the whole text in
// memory: its digest and size, taken from that build's output.
TEST(HistoryExport, EveryByteAsBefore) {
    ExportBoard board(40000);
    struct Case {
        std::vector<std::string> args;
        std::size_t size;
        const char* digest;
    } cases[] = {
        {{"--json"}, 27113875, "e24ca47a992141fe"},
        {{"--csv"}, 6680244, "85de67ca1fb42236"},
        {{"--csv", "--raw"}, 6714996, "3f46a8199d2a864c"},
        {{"--json", "--last", "2500"}, 1683907, "ba108b66d03e1bf9"},
        {{"--csv", "--last", "10"}, 1742, "b940265924408646"},
        {{"--json", "--since", "1994-03-01", "--until", "1995-06-30"}, 3837996, "9d18b2b4960322ed"},
        {{"--csv", "--raw", "--since", "1998-01-01", "--last", "1200"}, 185565, "dbeeaa2385fd2a21"},
        {{"--json", "--hide-list", "2", "--hide-user", "caller number 7"},
         25315317,
         "df93c7c16187e428"},
        {{"--csv", "--until", "1990-12-31", "--hide-list", "0"}, 666033, "b4d5b68bfc72517f"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& arg : c.args) what += arg + " ";
        SCOPED_TRACE(what);
        tb::RunResult r = view(board.dir.path, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, kDamageNote);
        EXPECT_EQ(r.out.size(), c.size);
        EXPECT_EQ(hexOf(digestOf(r.out)), c.digest);
        // In place of a file, the same bytes.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.txt"});
        tb::RunResult written = view(board.dir.path, args);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, kDamageNote);
        EXPECT_TRUE(tb::readFile(board.dir.file("out.txt")) == r.out);
        EXPECT_EQ(namesIn(board.dir.path),
                  (std::set<std::string>{"callerlg.dat", "callhist.dat", "out.txt"}));
    }
}

// Where the history's export and the ring's list the same calls (those of
// 1999, or the newest 1001), the bytes are the same: the calls the history
// holds keep their ring slots, and the ring's 301 newer ones follow.
TEST(HistoryExport, TheRingsCallsAsTheRingAloneGivesThem) {
    ExportBoard board(3000);
    struct Case {
        std::vector<std::string> withHistory;
        std::vector<std::string> ringAlone;
    } cases[] = {
        {{"--json", "--since", "1999-01-01"}, {"--json"}},
        {{"--csv", "--last", "1001"}, {"--csv"}},
        {{"--csv", "--raw", "--since", "1999-06-10", "--hide-user", "caller number 700"},
         {"--csv", "--raw", "--since", "1999-06-10", "--hide-user", "caller number 700"}},
        {{"--json", "--last", "40", "--hide-list", "4"},
         {"--json", "--last", "40", "--hide-list", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withHistory[0] + " " + c.withHistory[1]);
        tb::RunResult withHistory = view(board.dir.path, c.withHistory);
        tb::RunResult ringAlone = view(board.ring.path, c.ringAlone);
        ASSERT_EQ(withHistory.status, 0) << withHistory.err;
        ASSERT_EQ(ringAlone.status, 0) << ringAlone.err;
        EXPECT_GT(ringAlone.out.size(), 1000u);
        EXPECT_TRUE(withHistory.out == ringAlone.out);
    }
}

#ifndef _WIN32
// A history of 100,000 calls (some 66 MB of JSON, 16 MB of CSV) under an address-space
// limit of 32 MiB: each export completes, with the same bytes as without
// one, on standard output and to a device (the build before needed some
// 400 MB for it).
TEST(HistoryExport, ALongHistoryInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    const char* const prlimit = "/usr/bin/prlimit";
    if (access(prlimit, X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
    ExportBoard board(100000);
    for (const char* form : {"--json", "--csv"}) {
        SCOPED_TRACE(form);
        tb::RunResult free = view(board.dir.path, {form});
        ASSERT_EQ(free.status, 0) << free.err;
        EXPECT_GT(free.out.size(), 10000000u);
        std::vector<std::string> prefix = {prlimit, "--as=33554432", "--"};
        for (const std::string& part : tb::boardClock()) prefix.push_back(part);
        tb::RunResult held = viewStats(board.dir.path, {form}, prefix);
        ASSERT_EQ(held.status, 0) << held.err;
        EXPECT_EQ(held.err, free.err);
        EXPECT_TRUE(held.out == free.out);
        // And to a device, written through as it is made.
        tb::RunResult device = viewStats(board.dir.path, {form, "-o", "/dev/null"}, prefix);
        EXPECT_EQ(device.status, 0) << device.err;
        EXPECT_EQ(device.err, free.err);
    }
}
#endif

// A write that fails part of the way: said as ever, with status 1; in
// place of a file, the file left as it was and nothing of the new one.
#ifndef _WIN32
// A reader that takes the export at its own pace (a pager, a script that
// waits) holds no node back: the export is spooled, and the history let go
// before the first byte reaches the reader, so that a node's append, which
// opens the history as its own, is not left to a later run meanwhile.
TEST(HistoryExport, AReaderAtItsOwnPaceHoldsNoAppendBack) {
    ExportBoard board(3000);
    tb::RunResult whole = view(board.dir.path, {"--json"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 1000000u);  // far more than a pipe holds
    tb::RunOptions o;
    o.cwd = board.dir.path;
    o.program = TALLYBACK_BIN_STATS;
    o.args = {"--json"};
    o.prefix = tb::boardClock();
    tb::Background child = tb::startProgram(o);
    ASSERT_TRUE(tb::readOutputUntil(child, "\"version\""));
    // The pipe is full again and the export waits for its reader.
    HFILE history = 0;
    ULONG action = 0;
    APIRET rc = DosOpen(board.dir.file("callhist.dat").c_str(), &history, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
    EXPECT_EQ(rc, NO_ERROR) << "the history is still held by the export";
    if (rc == NO_ERROR) DosClose(history);
    EXPECT_EQ(tb::finishProgram(child), 0) << child.result.err;
    EXPECT_TRUE(child.result.out == whole.out);
    EXPECT_EQ(child.result.err, whole.err);
}
#endif

TEST(HistoryExport, AWriteFailingPartWay) {
    ExportBoard board(40000);
    tb::writeFile(board.dir.file("out.json"), "the export as it was\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> prefix;
        std::vector<std::string> env;
        const char* says;
    } cases[] = {
        // The third piece of 64 KB refused, as by a full disk.
        {"disk full at the third piece",
         {"--json", "-o", "out.json"},
         {},
         {tb::kFaultHooks, "TB_DISK_FULL_AT=3"},
         "tallyback-stats: cannot write out.json: disk full; out.json is left as it "
         "was\n"},
#ifndef _WIN32
        {"a device that is full",
         {"--csv", "-o", "/dev/full"},
         {},
         {},
         "tallyback-stats: cannot write /dev/full: disk full\n"},
        {"standard output full",
         {"--json"},
         {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"},
         {},
         "tallyback-stats: cannot write the output\n"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::RunOptions o;
        o.cwd = board.dir.path;
        o.program = TALLYBACK_BIN_STATS;
        o.args = c.args;
        o.prefix = tb::boardClock();
        o.prefix.insert(o.prefix.end(), c.prefix.begin(), c.prefix.end());
        o.env = c.env;
        tb::RunResult r = tb::runProgram(o);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(kDamageNote) + c.says);
        EXPECT_EQ(tb::readFile(board.dir.file("out.json")), "the export as it was\n");
        EXPECT_EQ(namesIn(board.dir.path),
                  (std::set<std::string>{"callerlg.dat", "callhist.dat", "out.json"}));
    }
}
