#include "viewer/view_export.h"

#include <cstring>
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

std::string jsonObject(const std::vector<JsonMember>& members, const std::string& indent) {
    std::string out = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += indent + "  \"" + members[i].name + "\": " + members[i].value;
        out += i + 1 < members.size() ? ",\n" : "\n";
    }
    return out + indent + "}";
}

std::string number(std::int64_t value) { return std::to_string(value); }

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

// A call as an element of the JSON's ring: its fields in their stored
// order, then its start, end and length.
void appendJsonCall(std::string& out, const StoredCall& call) {
    const CallRecord& r = call.record;
    out += "    {\n      \"slot\": ";
    appendNumber(out, call.slot);
    for (const CallRecordField& f : kCallRecordFields) {
        out += ",\n      \"";
        out += f.name;
        out += "\": ";
        if (f.kind == CallFieldKind::Text)
            appendJsonText(out, storedText(r.*f.text));
        else
            appendNumber(out, callFieldNumber(r, f));
    }
    for (const char* name : {"start", "end"}) {
        out += ",\n      \"";
        out += name;
        out += "\": ";
        std::optional<CallMinute> at = name[0] == 's' ? callStart(r) : callEnd(r);
        if (!at) {
            out += "null";
            continue;
        }
        out += '"';
        appendIsoMinute(out, *at);
        out += '"';
    }
    out += ",\n      \"minutes\": ";
    if (std::optional<std::int64_t> length = callLength(r))
        appendNumber(out, *length);
    else
        out += "null";
    out += "\n    }";
}

// The CSV's header row: the names of the fields, in the rows' order.
std::string csvHead() {
    std::string out = "slot";
    for (const CallRecordField& f : kCallRecordFields) out += std::string(",") + f.name;
    return out + ",start,end,minutes\r\n";
}

void appendCsvCall(std::string& out, const StoredCall& call, bool raw) {
    const CallRecord& r = call.record;
    appendNumber(out, call.slot);
    for (const CallRecordField& f : kCallRecordFields) {
        out += ',';
        if (f.kind == CallFieldKind::Text)
            appendCsvText(out, storedText(r.*f.text), raw);
        else
            appendNumber(out, callFieldNumber(r, f));
    }
    out += ',';
    if (std::optional<CallMinute> start = callStart(r)) appendIsoMinute(out, *start);
    out += ',';
    if (std::optional<CallMinute> end = callEnd(r)) appendIsoMinute(out, *end);
    out += ',';
    if (std::optional<std::int64_t> length = callLength(r)) appendNumber(out, *length);
    out += "\r\n";
}

// An export's bytes on their way out: gathered into one buffer, which is
// handed on whenever a call's bytes take it past a piece.
constexpr std::size_t kPieceBytes = 64 * 1024;

struct ExportOut {
    const OutputPut& put;
    std::string buffer;
    std::size_t headBytes = 0;  // the bytes before the first call
    bool sent = false;          // some bytes have left
    bool failed = false;        // a write failed: nothing more is handed on
};

void sendOn(ExportOut& out) {
    if (out.failed || out.buffer.empty()) return;
    out.sent = true;
    out.failed = !out.put(out.buffer);
    out.buffer.clear();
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
    std::string out;
    appendJsonText(out, text);
    return out;
}

std::string csvField(const std::string& text, bool raw) {
    std::string out;
    appendCsvText(out, text, raw);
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

    ExportOut out{put, {}, 0, false, false};
    out.buffer.reserve(kPieceBytes + 4096);
    out.buffer = json ? jsonHead(input.file.head) : csvHead();
    out.headBytes = out.buffer.size();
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
            if (json) {
                out.buffer += written == 0 ? "\n" : ",\n";
                appendJsonCall(out.buffer, call);
                if (std::optional<std::int64_t> length = callLength(call.record)) {
                    ++timed;
                    minutes += *length;
                }
            } else {
                appendCsvCall(out.buffer, call, input.rawText);
            }
            ++written;
            if (out.buffer.size() >= kPieceBytes) sendOn(out);
        },
        [&] {
            // Calls that left cannot be taken back: the export ends short.
            if (out.sent) {
                cutShort = true;
                return;
            }
            out.buffer.resize(out.headBytes);
            seen = written = 0;
            timed = minutes = 0;
        });
    if (out.failed) return ExportEnd::writeFailed;
    if (cutShort) return ExportEnd::cutShort;
    if (input.historyAlone && !(input.stream && input.stream->seen->present))
        return ExportEnd::nothing;
    if (json) {
        out.buffer += written == 0 ? "]" : "\n  ]";
        out.buffer += ",\n  \"online\": {\n    \"calls\": ";
        appendNumber(out.buffer, timed);
        out.buffer += ",\n    \"minutes\": ";
        appendNumber(out.buffer, minutes);
        out.buffer += "\n  }\n}\n";
    }
    sendOn(out);
    return out.failed ? ExportEnd::writeFailed : ExportEnd::made;
}

std::string renderJson(const ViewInput& input) {
    std::string whole;
    writeExport(input, ExportForm::json, [&](const std::string& piece) {
        whole += piece;
        return true;
    });
    return whole;
}

std::string renderCsv(const ViewInput& input) {
    std::string whole;
    writeExport(input, ExportForm::csv, [&](const std::string& piece) {
        whole += piece;
        return true;
    });
    return whole;
}
