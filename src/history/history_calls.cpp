/*
 * Matches the calls of the statistics ring against a history and reports which of them the history
 * holds, so that a view counts a call found in both only once. joinHistory makes a list of calls,
 * scanHistory hands records to a callback in parts, and scanHistoryNewest goes from the end back.
 * Each reads through readWhileHeld, which may repeat a reading from its start, so what a broken
 * attempt gathered has to be dropped. The marks gather in a RingJoin, at the first place of each
 * session. checkHistoryText only judges the file.
 */
#include "history/history_calls.h"

#include <algorithm>
#include <functional>

#include "platform/return_text.h"
#include "stats/history_append.h"
#include "stats/history_file.h"
#include "stats/history_problems.h"
#include "stats/ring_sessions.h"

namespace {

// A node's run holds the history for a moment; a viewer waits up to 10
// seconds for it, as it waits for the statistics file.
constexpr int kAttempts = 41;
// 41 attempts have 40 pauses between them, and 40 times 250 ms is 10 seconds.
constexpr ULONG kPauseMs = 250;

// Runs read, and again while a node's run holds the history; its last
// return code.
APIRET readWhileHeld(const std::function<APIRET()>& read) {
    // Only the two codes for a file in use are tried again; success or another failure returns at
    // once. read may run up to 41 times, so it must itself reset whatever it fills.
    APIRET rc = ERROR_SHARING_VIOLATION;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) DosSleep(kPauseMs);
        rc = read();
        if (rc != ERROR_SHARING_VIOLATION && rc != ERROR_LOCK_VIOLATION) break;
    }
    return rc;
}

// Why a history that is there is not used (rc, or NO_ERROR for a damaged
// header), for standard error.
std::string unreadHistoryNote(const std::string& path, APIRET rc) {
    std::string note = unusableHistoryText(path, rc);
    if (note.empty())
        note = rc != NO_ERROR ? "cannot read the history " + path + ": " + returnCodeText(rc)
                              : path + " is not a history file, or its header is damaged";
    return note + "; only the calls in the ring are shown";
}

// A record with a real end outside the ring's ends is none of its calls.
bool outsideRing(const RingSessions& sessions, std::int64_t end) {
    // The bounds count as inside: with ends from 100 to 200, 99 and 201 are outside, while 100 and
    // 200 are looked up. With firstEnd below 0 every real end is outside. A negative end is no
    // real end and goes on to the look-up.
    return end >= 0 && (sessions.firstEnd < 0 || end < sessions.firstEnd || end > sessions.lastEnd);
}

}  // namespace

std::string historyDamageNote(const std::string& path, const HistoryVerdict& verdict) {
    if (verdict.damagedRecords == 0) return "";
    const std::uint64_t n = verdict.damagedRecords;
    return path + ": " + std::to_string(n) + " damaged record" + (n == 1 ? "" : "s") +
           " skipped, " + damageText(verdict) + "; the other " +
           std::to_string(verdict.soundRecords) + " record" +
           (verdict.soundRecords == 1 ? " is" : "s are") + " read";
}

namespace {

bool isMissing(APIRET rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

}  // namespace

// A ring of 100 calls gives 202, and an empty ring still gives 2.
std::size_t ringTailSize(const std::vector<StoredCall>& ring) { return 2 * ring.size() + 2; }

RingJoin::RingJoin(const std::vector<StoredCall>& ring) : held(ring.size(), 0) {
    // Sized in full before pointers into it are taken, since growing it later could move the bytes
    // and leave those pointers dangling.
    bytes.resize(ring.size() * kCallRecordSize);
    std::vector<const unsigned char*> calls;
    calls.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        encodeCallRecord(ring[i].record, bytes.data() + i * kCallRecordSize);
        calls.push_back(bytes.data() + i * kCallRecordSize);
    }
    sessions = indexSessions(calls);
}

std::ptrdiff_t RingJoin::find(const CallRecord& record) const {
    const std::int64_t end = endOrder(record);
    if (outsideRing(sessions, end)) return -1;
    return findSession(sessions, record);
}

std::ptrdiff_t RingJoin::find(const unsigned char* record) const {
    const std::int64_t end = endOrder(record);
    if (outsideRing(sessions, end)) return -1;
    return findSession(sessions, record);
}

// A call that is not in the ring keeps the slot it came with. The mark goes to the one place find
// gives, so a session that stands twice in the ring has to be asked for through sessions.first.
void joinRing(StoredCall* calls, std::size_t count, const std::vector<StoredCall>& ring,
              RingJoin& join) {
    for (std::size_t i = 0; i < count; ++i) {
        std::ptrdiff_t at = join.find(calls[i].record);
        if (at < 0) continue;
        calls[i].slot = ring[static_cast<std::size_t>(at)].slot;
        join.held[static_cast<std::size_t>(at)] = 1;
    }
}

HistorySeen joinHistory(const std::string& path, const std::vector<StoredCall>& ring) {
    HistorySeen seen;
    seen.path = path;
    HistoryVerdict verdict;
    APIRET rc = readWhileHeld([&] {
        // Calls left by an attempt that broke off must not be counted beside those of this one.
        seen.calls.clear();
        return readHistoryCalls(path, verdict, seen.calls);
    });
    // A missing history is no fault: present stays false and note empty. Neither early return adds
    // the ring's calls, so the caller must test present and fall back on the ring.
    if (isMissing(rc)) return seen;
    if (rc != NO_ERROR || verdict.state == HistoryState::Damaged) {
        seen.calls.clear();
        seen.note = unreadHistoryNote(path, rc);
        return seen;
    }
    seen.present = true;
    seen.held = static_cast<std::size_t>(verdict.soundRecords);
    seen.note = historyDamageNote(path, verdict);
    RingJoin join(ring);
    joinRing(seen.calls.data(), seen.calls.size(), ring, join);
    // Asks at the session's first place: if places 2 and 5 are one session, first[5] is 2, and the
    // mark at 2 keeps both from being added again.
    for (std::size_t i = 0; i < ring.size(); ++i)
        if (!join.held[join.sessions.first[i]]) seen.calls.push_back(ring[i]);
    return seen;
}

std::optional<HistoryScanned> scanHistory(
    const std::string& path, const std::vector<StoredCall>& ring, std::size_t parts,
    HistorySeen& seen,
    const std::function<void(std::size_t part, const unsigned char* records, std::size_t count)>&
        take,
    const std::function<void()>& restart) {
    seen.path = path;
    HistoryVerdict verdict;
    std::vector<StoredCall> tail;
    HistoryScanned scanned;
    // Each part looks for the ring's calls among its own records, wherever
    // an import may have put them; what the parts that count found is put
    // together after.
    RingJoin join(ring);
    // One list for each part, so that parts read at once do not write to the same vector. join is
    // only read while they run; its marks are set afterwards.
    std::vector<std::vector<std::size_t>> found(std::max<std::size_t>(parts, 1));
    auto look = [&](std::size_t part, const unsigned char* records, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* at = records + i * kHistoryRecordSize;
            if (at[HistoryOffset::flags] & HistoryKeptOut) continue;  // never a ring call
            std::ptrdiff_t in = join.find(at + HistoryOffset::record);
            if (in >= 0) found[part].push_back(static_cast<std::size_t>(in));
        }
        // take gets the whole stretch, kept-out records included, so it must test the flag itself
        // where those are not to count.
        take(part, records, count);
    };
    APIRET rc = readWhileHeld([&] {
        // Both the caller's counts and the places found belong to a single attempt, so both start
        // afresh together.
        restart();
        for (std::vector<std::size_t>& part : found) part.clear();
        return scanHistoryFile(path, parts, ringTailSize(ring), verdict, look, tail, scanned.parts);
    });
    if (isMissing(rc) || rc != NO_ERROR || verdict.state == HistoryState::Damaged) {
        // take may have been handed records before the failure showed, so the caller's counts are
        // cleared once more.
        restart();
        if (!isMissing(rc)) seen.note = unreadHistoryNote(path, rc);
        return std::nullopt;
    }
    seen.present = true;
    seen.held = static_cast<std::size_t>(verdict.soundRecords);
    seen.note = historyDamageNote(path, verdict);
    // Only parts that count may mark: a call found in a dropped part would be reported as held and
    // so be counted nowhere.
    for (std::size_t p = 0; p < scanned.parts && p < found.size(); ++p)
        for (std::size_t in : found[p]) join.held[in] = 1;
    // The tail is matched by the same rule; a place marked twice is still one mark.
    joinRing(tail.data(), tail.size(), ring, join);
    scanned.ringHeld.resize(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i)
        scanned.ringHeld[i] = join.held[join.sessions.first[i]];
    return scanned;
}

std::string checkHistoryText(const std::string& path, bool* sound) {
    *sound = true;
    HistoryVerdict verdict;
    std::vector<StoredCall> tail;
    std::size_t parts = 0;
    // One part, a tail of 0 and a callback that does nothing, as only the verdict is wanted here.
    APIRET rc = readWhileHeld([&] {
        return scanHistoryFile(
            path, 1, 0, verdict, [](std::size_t, const unsigned char*, std::size_t) {}, tail,
            parts);
    });
    // A missing history leaves *sound true; from here on it is false until the header has passed.
    if (isMissing(rc)) return "";
    *sound = false;
    if (rc != NO_ERROR) return path + ": cannot be read: " + returnCodeText(rc) + "\n";
    if (verdict.state == HistoryState::Damaged)
        return path + ": not a history file, or its header is damaged\n";
    *sound = true;
    if (verdict.state == HistoryState::Empty)
        return path + ": empty: no call stored yet; the next run of tallyback writes it\n";
    const std::uint64_t n = verdict.soundRecords;
    std::string text = std::to_string(n) + " record" + (n == 1 ? "" : "s");
    if (verdict.damagedRecords > 0) {
        *sound = false;
        const std::uint64_t d = verdict.damagedRecords;
        text += " read, " + std::to_string(d) + " damaged record" + (d == 1 ? "" : "s") +
                " skipped: " + damageText(verdict);
    }
    // A torn tail that a run can cut off does not make the history damaged: 5 records and 60 torn
    // bytes read "sound: 5 records; a torn tail of 60 bytes". Bytes beyond what a cut write leaves
    // set *sound to false.
    if (failsBeyondCutWrite(verdict)) {
        *sound = false;
        text += (verdict.damagedRecords > 0 ? "; then " : " read; then ") +
                std::to_string(verdict.tornBytes) +
                " bytes that fail their check, more than a cut write leaves: no run cuts them off";
    } else if (verdict.tornTail) {
        text += "; a torn tail of " + std::to_string(verdict.tornBytes) +
                " bytes, which the next run that stores a call cuts off";
    }
    text = path + (*sound ? ": sound: " : ": damaged: ") + text;
    return text + "\n";
}

namespace {

// 143 KB a piece, as the forward reading takes them.
constexpr std::uint64_t kBackPieceRecords = 1024;

// The sound records of a piece, in stretches, as tallyRecords gives them.
struct SoundStretch {
    std::size_t index = 0;
    std::size_t count = 0;
};

// One reading from the end back; verdict is whole only when whole is set.
APIRET readBack(const std::string& path, RingJoin& join, bool needRing, bool toStart,
                const std::function<bool(const unsigned char*, std::ptrdiff_t)>& take,
                HistoryVerdict& verdict, bool& whole) {
    // Reads pieces from the end towards the header, and stops once take wants no more, no ring
    // session is missing and toStart is not set. Before the first piece all records are wanted, so
    // a history with records has at least one piece read.
    verdict = HistoryVerdict{};
    whole = false;
    HFILE file = 0;
    ULONG action = 0;
    // Denying writers keeps the size and the records steady during the reading. If a run already
    // has the file open for writing, this fails with a sharing violation, which readWhileHeld
    // tries again.
    APIRET rc = DosOpen(path.c_str(), &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc != NO_ERROR) return rc;
    std::uint64_t size = 0;
    rc = historyFileSize(file, &size);
    unsigned char header[kHistoryHeaderSize] = {};
    const std::size_t headerBytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kHistoryHeaderSize));
    if (rc == NO_ERROR) rc = historyReadAt(file, 0, header, headerBytes);
    // Only the header is passed in, so this verdict says nothing yet of the records. A state other
    // than Sound ends the reading with NO_ERROR, and the caller has to look at verdict.
    if (rc == NO_ERROR) verdict = checkHistory(header, headerBytes);
    if (rc != NO_ERROR || verdict.state != HistoryState::Sound) {
        DosClose(file);
        return rc;
    }
    // A session that stands twice in the ring is counted once, at its first place. Without
    // needRing this stays 0 and does not prolong the loop.
    std::size_t missing = 0;  // ring sessions not found yet
    if (needRing)
        for (std::size_t i = 0; i < join.sessions.first.size(); ++i)
            missing += join.sessions.first[i] == i && !join.held[i];
    const std::uint64_t records = (size - kHistoryHeaderSize) / kHistoryRecordSize;
    // The tally of the records read so far, which are those nearest the end; it starts with none.
    RecordTally later = startTally(records);
    std::vector<unsigned char> piece;
    std::vector<SoundStretch> stretches;
    bool wanted = true;
    std::uint64_t end = records;
    while (end > 0 && (wanted || missing > 0 || toStart)) {
        // The piece at the start of the file may be short, and min keeps the subtraction from
        // wrapping: 2500 records are read as 1476 to 2499, 452 to 1475 and 0 to 451.
        const std::uint64_t from = end - std::min(end, kBackPieceRecords);
        const std::size_t count = static_cast<std::size_t>(end - from);
        piece.resize(count * kHistoryRecordSize);
        rc = historyReadAt(file, historyRecordOffset(from), piece.data(), piece.size());
        if (rc != NO_ERROR) break;
        RecordTally tally = startTally(from);
        stretches.clear();
        // The tally runs forward through the piece, so the stretches are saved here and then
        // walked backwards to give the newest record first.
        tallyRecords(tally, piece.data(), count, [&](std::size_t index, std::size_t sound) {
            stretches.push_back({index, sound});
        });
        // This piece stands before those already read, so its tally comes first and takes in the
        // later one.
        joinTally(tally, later);
        later = std::move(tally);
        for (auto s = stretches.rbegin(); s != stretches.rend(); ++s)
            for (std::size_t i = s->index + s->count; i > s->index;) {
                const unsigned char* at = piece.data() + --i * kHistoryRecordSize;
                if (at[HistoryOffset::flags] & HistoryKeptOut) continue;  // never shown
                const std::ptrdiff_t in = join.find(at + HistoryOffset::record);
                // A session held twice in the history lowers missing only once. The test for 0
                // matters without needRing, where missing starts at 0 and would wrap.
                if (in >= 0 && !join.held[static_cast<std::size_t>(in)]) {
                    join.held[static_cast<std::size_t>(in)] = 1;
                    if (missing > 0) --missing;
                }
                // Once take returns false it is not called again, but the rest of the piece is
                // still searched for ring calls.
                if (wanted) wanted = take(at, in);
            }
        end = from;
    }
    DosClose(file);
    if (rc != NO_ERROR) return rc;
    // A history with a header and no records is whole at once. Only a reading that reached record
    // 0 has a tally fit for a verdict on the file.
    whole = end == 0;
    if (whole) verdict = verdictOf(later, size);
    return NO_ERROR;
}

}  // namespace

std::optional<HistoryNewest> scanHistoryNewest(
    const std::string& path, const std::vector<StoredCall>& ring, bool needRing, bool toStart,
    HistorySeen& seen,
    const std::function<bool(const unsigned char* record, std::ptrdiff_t ringAt)>& take,
    const std::function<void()>& restart) {
    seen.path = path;
    HistoryVerdict verdict;
    HistoryNewest newest;
    RingJoin join(ring);
    APIRET rc = readWhileHeld([&] {
        restart();
        // readBack counts only unmarked sessions as missing, so marks from a broken attempt would
        // let it stop too early and report calls that this reading never met.
        std::fill(join.held.begin(), join.held.end(), 0);
        return readBack(path, join, needRing, toStart, take, verdict, newest.whole);
    });
    if (isMissing(rc) || rc != NO_ERROR || verdict.state == HistoryState::Damaged) {
        restart();
        if (!isMissing(rc)) seen.note = unreadHistoryNote(path, rc);
        return std::nullopt;
    }
    seen.present = true;
    // After a partial reading verdict speaks only for the header, so held and note are left as
    // they came.
    if (newest.whole) {
        seen.held = static_cast<std::size_t>(verdict.soundRecords);
        seen.note = historyDamageNote(path, verdict);
    }
    newest.ringHeld.resize(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i)
        newest.ringHeld[i] = join.held[join.sessions.first[i]];
    return newest;
}
