#include "viewer/view_export.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"
#include "viewer/export_feed.h"
#include "viewer/export_text.h"

namespace {

// One field of a JSON object: name and an already formed value.
struct JsonMember {
    const char* name;
    std::string value;
};

// Names and values go in as they are, so a text value must have been through jsonString() already.
// The indent is that of the closing brace; members stand two spaces deeper.
std::string jsonObject(const std::vector<JsonMember>& members, const std::string& indent) {
    std::string out = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += indent + "  \"" + members[i].name + "\": " + members[i].value;
        // JSON allows no comma after the last member.
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + indent + "}";
}

std::string number(std::int64_t value) { return std::to_string(value); }

// Keeps the date as stored, beside the ISO form from isoDay(), so a text that is not a real date
// can still be seen in the output.
std::string dateString(const char date[kStatsDateSize]) { return jsonString(statsDateText(date)); }

// The ISO form of a stored date text; null when empty or not a real date.
std::string isoDay(const char date[kStatsDateSize]) {
    std::optional<CivilDate> day = storedDate(date);
    return day ? "\"" + isoDate(*day) + "\"" : "null";
}

std::string dayTotals(const DayTotals& t, const std::string& indent) {
    return jsonObject({{"stamp", number(t.stamp)},
                       {"date", dateString(t.date)},
                       {"day", isoDay(t.date)},
                       {"downloads", number(t.downloads)},
                       {"downloadBytes", number(t.downloadBytes)},
                       {"uploads", number(t.uploads)},
                       {"uploadBytes", number(t.uploadBytes)},
                       {"messages", number(t.messages)},
                       {"calls", number(t.calls)}},
                      indent);
}

std::string bestDay(const BestDay& b, const std::string& indent) {
    return jsonObject(
        {{"value", number(b.value)}, {"date", dateString(b.date)}, {"day", isoDay(b.date)}},
        indent);
}

// The nested objects are members here, so they get the indent that jsonObject() gives members;
// their closing braces then line up with their names.
std::string holders(const RecordHolders& h, const std::string& indent) {
    std::string inner = indent + "  ";
    return jsonObject({{"calls", bestDay(h.calls, inner)},
                       {"downloads", bestDay(h.downloads, inner)},
                       {"downloadBytes", bestDay(h.downloadBytes, inner)},
                       {"uploads", bestDay(h.uploads, inner)},
                       {"uploadBytes", bestDay(h.uploadBytes, inner)},
                       {"messages", bestDay(h.messages, inner)}},
                      indent);
}

// The JSON before the first call: every block of the head, then the ring's
// opening bracket.
std::string jsonHead(const StatsHead& head) {
    const std::string level1 = "  ";
    std::string out = "{\n  \"version\": " + number(kJsonVersion) + ",\n";
    out += "  \"header\": " +
           jsonObject({{"current", number(head.header.current)},
                       {"oldest", number(head.header.oldest)},
                       {"lastSlot", number(head.header.lastSlot)}},
                      level1) +
           ",\n";
    out += "  \"prevCallerTotals\": " + dayTotals(head.prevCallerTotals, level1) + ",\n";
    out += "  \"prevMailTotals\": " + dayTotals(head.prevMailTotals, level1) + ",\n";
    out += "  \"callerTotals\": " + dayTotals(head.callerTotals, level1) + ",\n";
    out += "  \"mailTotals\": " + dayTotals(head.mailTotals, level1) + ",\n";
    out += "  \"callerHolders\": " + holders(head.callerHolders, level1) + ",\n";
    out += "  \"mailHolders\": " + holders(head.mailHolders, level1) + ",\n";
    return out + "  \"ring\": [";
}

// A text field of a record: its bytes up to the zero byte.
std::string_view storedText(const char (&text)[kTextFieldSize]) {
    return std::string_view(text, strnlen(text, kTextFieldSize));
}

// The most one call takes in either form: its fields' names and numbers,
// two texts escaped at their longest, its start, end and length.
constexpr std::size_t kCallRoom = 4096;
static_assert(kCallRoom >
                  32 * (24 + kNumberRoom) + 2 * jsonTextRoom(kTextFieldSize) + 2 * kMinuteRoom,
              "a call's bytes fit the room left for them");

// A call's start, end and length, worked out once for the fields that
// show them (callStart, callEnd, callLength).
struct CallTimes {
    std::optional<CallMinute> start;
    std::optional<CallMinute> end;
    std::optional<std::int64_t> length;
};

CallTimes callTimes(const CallRecord& r) {
    CallTimes times{callStart(r), callEnd(r), std::nullopt};
    if (times.start && times.end && *times.end >= *times.start)
        times.length = *times.end - *times.start;
    return times;
}

// A start or end as a JSON value: its ISO form, or null.
char* putJsonMinute(char* at, const std::optional<CallMinute>& minute) {
    if (!minute) return putBytes(at, "null");
    *at++ = '"';
    at = putIsoMinute(at, *minute);
    *at++ = '"';
    return at;
}

// A call as an element of the JSON's ring: its fields in their stored
// order, then its start, end and length.
char* putJsonCall(char* at, const StoredCall& call, const CallTimes& times) {
    const CallRecord& r = call.record;
    at = putBytes(at, "    {\n      \"slot\": ");
    at = putNumber(at, call.slot);
    for (const CallRecordField& f : kCallRecordFields) {
        at = putBytes(at, ",\n      \"");
        at = putBytes(at, f.name);
        at = putBytes(at, "\": ");
        at = f.kind == CallFieldKind::Text ? putJsonText(at, storedText(r.*f.text))
                                           : putNumber(at, callFieldNumber(r, f));
    }
    at = putBytes(at, ",\n      \"start\": ");
    at = putJsonMinute(at, times.start);
    at = putBytes(at, ",\n      \"end\": ");
    at = putJsonMinute(at, times.end);
    at = putBytes(at, ",\n      \"minutes\": ");
    at = times.length ? putNumber(at, *times.length) : putBytes(at, "null");
    return putBytes(at, "\n    }");
}

// The CSV's header row: the names of the fields, in the rows' order.
std::string csvHead() {
    std::string out = "slot";
    for (const CallRecordField& f : kCallRecordFields) out += std::string(",") + f.name;
    return out + ",start,end,minutes\r\n";
}

char* putCsvCall(char* at, const StoredCall& call, const CallTimes& times, bool raw) {
    const CallRecord& r = call.record;
    at = putNumber(at, call.slot);
    for (const CallRecordField& f : kCallRecordFields) {
        *at++ = ',';
        at = f.kind == CallFieldKind::Text ? putCsvText(at, storedText(r.*f.text), raw)
                                           : putNumber(at, callFieldNumber(r, f));
    }
    *at++ = ',';
    if (times.start) at = putIsoMinute(at, *times.start);
    *at++ = ',';
    if (times.end) at = putIsoMinute(at, *times.end);
    *at++ = ',';
    if (times.length) at = putNumber(at, *times.length);
    return putBytes(at, "\r\n");
}

// An export's bytes on their way out: gathered into one buffer, which is
// handed on whenever a call's bytes take it past a piece.
constexpr std::size_t kPieceBytes = 64 * 1024;

struct ExportOut {
    const OutputPut& put;
    std::unique_ptr<char[]> bytes;  // kPieceBytes + kCallRoom of them
    std::size_t size = 0;
    std::size_t headBytes = 0;  // the bytes before the first call
    bool sent = false;          // some bytes have left
    bool failed = false;        // a write failed: nothing more is handed on
};

void sendOn(ExportOut& out) {
    if (out.failed || out.size == 0) return;
    out.sent = true;
    out.failed = !out.put(std::string_view(out.bytes.get(), out.size));
    out.size = 0;
}

// text after what the buffer holds, handed on first when there is no room.
void add(ExportOut& out, std::string_view text) {
    if (out.size + text.size() > kPieceBytes + kCallRoom) sendOn(out);
    if (text.size() > kPieceBytes + kCallRoom) {
        out.sent = true;
        out.failed = out.failed || !out.put(text);
        return;
    }
    out.size =
        static_cast<std::size_t>(putBytes(out.bytes.get() + out.size, text) - out.bytes.get());
}

// How many of the chosen calls there are: the --last N are the last N of them.
std::size_t countListed(const ViewInput& input) {
    std::size_t count = 0;
    feedExportedCalls(
        input, [&](const StoredCall&) { ++count; }, [&] { count = 0; });
    return count;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out(jsonTextRoom(text.size()), '\0');
    out.resize(static_cast<std::size_t>(putJsonText(out.data(), text) - out.data()));
    return out;
}

std::string csvField(const std::string& text, bool raw) {
    std::string out(csvTextRoom(text.size()), '\0');
    out.resize(static_cast<std::size_t>(putCsvText(out.data(), text, raw) - out.data()));
    return out;
}

ExportEnd writeExport(const ViewInput& input, ExportForm form, const OutputPut& put) {
    const bool json = form == ExportForm::json;
    // With --last N, the calls before the newest N are passed over, and
    // any that come after the ones counted (a node's run adding to the
    // history meanwhile) too.
    const bool lastOnly = input.listed > 0;
    const std::size_t counted = lastOnly ? countListed(input) : 0;
    const std::size_t listed = static_cast<std::size_t>(input.listed);
    const std::size_t skipped = lastOnly && counted > listed ? counted - listed : 0;

    ExportOut out{put, std::make_unique<char[]>(kPieceBytes + kCallRoom)};
    add(out, json ? jsonHead(input.file.head) : csvHead());
    if (out.size >= kPieceBytes) sendOn(out);  // a call's bytes always find room
    out.headBytes = out.size;
    std::size_t seen = 0;      // chosen calls handed over so far
    std::size_t written = 0;   // of them, those written
    std::int64_t timed = 0;    // those of a known length, for the JSON's online block
    std::int64_t minutes = 0;  // and their minutes
    bool cutShort = false;
    feedExportedCalls(
        input,
        [&](const StoredCall& call) {
            const std::size_t at = seen++;
            if (cutShort || out.failed || at < skipped || (lastOnly && at >= counted)) return;
            char* end = out.bytes.get() + out.size;
            const CallTimes times = callTimes(call.record);
            if (json) {
                end = putBytes(end, written == 0 ? "\n" : ",\n");
                end = putJsonCall(end, call, times);
                if (times.length) {
                    ++timed;
                    minutes += *times.length;
                }
            } else {
                end = putCsvCall(end, call, times, input.rawText);
            }
            ++written;
            out.size = static_cast<std::size_t>(end - out.bytes.get());
            if (out.size >= kPieceBytes) sendOn(out);
        },
        [&] {
            // Calls that left cannot be taken back: the export ends short.
            if (out.sent) {
                cutShort = true;
                return;
            }
            out.size = out.headBytes;
            seen = written = 0;
            timed = minutes = 0;
        });
    if (out.failed) return ExportEnd::writeFailed;
    if (cutShort) return ExportEnd::cutShort;
    if (input.historyAlone && !(input.stream && input.stream->seen->present))
        return ExportEnd::nothing;
    if (json)
        add(out, (written == 0 ? "]" : "\n  ]") +
                     std::string(",\n  \"online\": {\n    \"calls\": ") + number(timed) +
                     ",\n    \"minutes\": " + number(minutes) + "\n  }\n}\n");
    sendOn(out);
    return out.failed ? ExportEnd::writeFailed : ExportEnd::made;
}

std::string renderJson(const ViewInput& input) {
    std::string whole;
    writeExport(input, ExportForm::json, [&](std::string_view piece) {
        whole += piece;
        return true;
    });
    return whole;
}

std::string renderCsv(const ViewInput& input) {
    std::string whole;
    writeExport(input, ExportForm::csv, [&](std::string_view piece) {
        whole += piece;
        return true;
    });
    return whole;
}
