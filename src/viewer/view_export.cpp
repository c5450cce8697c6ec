/*
 * Writes the statistics as JSON and the stored calls as CSV. Both formats take each call through
 * callFields(), which lists its stored fields and then the computed start, end and length; flags
 * on a field tell the writers how to show it. JSON is built from the inside out: values are formed
 * first as finished text, and jsonObject() joins them, with the indent passed down for nested
 * objects. Stored text is converted from CP437 and escaped by jsonString() or csvField() on its
 * way out.
 */
#include "viewer/view_export.h"

#include <optional>

#include "viewer/call_text.h"
#include "viewer/cp437.h"
#include "viewer/date_text.h"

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

// Empty stands for no time: JSON turns it into null, CSV leaves the cell empty.
std::string isoMinute(const std::optional<CallMinute>& minute) {
    return minute ? minuteText(*minute, 'T') : "";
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

// The fields of a stored call in their stored order, each as JSON and as
// CSV text.
struct CallField {
    const char* name;
    std::string number;  // the value of a number field
    std::string text;    // the bytes of a text field
    // At most one of the three flags is set; with none, number is written as it stands.
    bool isText = false;
    bool isIso = false;      // an ISO date and time in number; empty when none
    bool mayBeNone = false;  // a number that may be unknown: empty in number
};

// The order of this list is the order of JSON members and CSV columns, and the CSV heading is made
// from it too, so a field added here appears in all of them.
std::vector<CallField> callFields(const StoredCall& call) {
    const CallRecord& r = call.record;
    std::vector<CallField> fields{{"slot", number(call.slot), ""}};
    for (const CallRecordField& f : kCallRecordFields) {
        if (f.kind == CallFieldKind::Text)
            fields.push_back({f.name, "", r.*f.text, true});
        else
            fields.push_back({f.name, number(callFieldNumber(r, f)), ""});
    }
    fields.push_back({"start", isoMinute(callStart(r)), "", false, true});
    fields.push_back({"end", isoMinute(callEnd(r)), "", false, true});
    // An unknown length stays empty, since 0 would read as a known length.
    fields.push_back(
        {"minutes", callLength(r) ? number(*callLength(r)) : "", "", false, false, true});
    return fields;
}

// Time online over the listed calls: how many have a known length, and the
// sum of those lengths in minutes.
std::string onlineBlock(const CallList& calls, const std::string& indent) {
    std::int64_t timed = 0;
    std::int64_t minutes = 0;
    for (const StoredCall* call : calls)
        if (std::optional<std::int64_t> length = callLength(call->record)) {
            // A call of unknown length is left out of both figures, so minutes divided by calls is
            // a true average.
            ++timed;
            minutes += *length;
        }
    return jsonObject({{"calls", number(timed)}, {"minutes", number(minutes)}}, indent);
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : cp437ToUtf8(text)) {
        // Plain char may be signed, and the bytes of a multibyte UTF-8 character would then be
        // negative and pass for control characters below 0x20. As unsigned they are 0x80 or more
        // and are copied unchanged.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (byte < 0x20 || byte == 0x7F)
            out += formatText("\\u%04x", byte);
        else
            out += c;
    }
    return out + "\"";
}

// The apostrophe goes in before the quoting so that it lands inside the quotes: =A1,B2 becomes
// "'=A1,B2".
std::string csvField(const std::string& text, bool raw) {
    std::string utf8 = raw ? cp437ToUtf8(text) : cp437ToTerminal(text);
    // A spreadsheet would read such a cell as a formula: the leading
    // apostrophe makes it plain text.
    if (!utf8.empty() && std::string("=+-@\t\r").find(utf8[0]) != std::string::npos)
        utf8.insert(0, 1, '\'');
    // Only a comma, a quote or a line break makes quotes necessary; other text is returned bare.
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8) {
        // A quote inside a quoted field is doubled: say "hi" becomes "say ""hi""".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string renderJson(const ViewInput& input) {
    const StatsHead& head = input.file.head;
    // The limit applies to the ring and the online block; header, totals and holders come from the
    // file's head whatever was chosen.
    const CallList& calls = input.listed > 0
                                ? newest(input.calls, static_cast<std::size_t>(input.listed))
                                : input.calls;
    const std::string level1 = "  ";
    const std::string level2 = "    ";
    std::string ring = "[";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::vector<JsonMember> members;
        // Text is tested first, as its number is empty too. An ISO time needs quotes unless it is
        // null, and an unknown length is written as null because an empty value would not be valid
        // JSON.
        for (const CallField& f : callFields(*calls[i]))
            members.push_back({f.name, f.isText ? jsonString(f.text)
                                       : f.isIso
                                           ? (f.number.empty() ? "null" : "\"" + f.number + "\"")
                                       : f.number.empty() && f.mayBeNone ? "null"
                                                                         : f.number});
        ring += (i == 0 ? "\n" : ",\n") + level2 + jsonObject(members, level2);
    }
    // Without calls the bracket closes at once, giving "[]".
    ring += calls.empty() ? "]" : "\n" + level1 + "]";
    std::string out =
        jsonObject({{"version", number(kJsonVersion)},
                    {"header", jsonObject({{"current", number(head.header.current)},
                                           {"oldest", number(head.header.oldest)},
                                           {"lastSlot", number(head.header.lastSlot)}},
                                          level1)},
                    {"prevCallerTotals", dayTotals(head.prevCallerTotals, level1)},
                    {"prevMailTotals", dayTotals(head.prevMailTotals, level1)},
                    {"callerTotals", dayTotals(head.callerTotals, level1)},
                    {"mailTotals", dayTotals(head.mailTotals, level1)},
                    {"callerHolders", holders(head.callerHolders, level1)},
                    {"mailHolders", holders(head.mailHolders, level1)},
                    {"ring", ring},
                    {"online", onlineBlock(calls, level1)}},
                   "");
    return out + "\n";
}

std::string renderCsv(const ViewInput& input) {
    const CallList& calls = input.listed > 0
                                ? newest(input.calls, static_cast<std::size_t>(input.listed))
                                : input.calls;
    std::string out;
    bool first = true;
    // A blank call supplies the names, so the heading is written even when there are no calls and
    // matches the cells below column for column.
    for (const CallField& f : callFields(StoredCall{})) {
        if (!first) out += ',';
        out += f.name;
        first = false;
    }
    out += "\r\n";
    for (const StoredCall* call : calls) {
        first = true;
        for (const CallField& f : callFields(*call)) {
            out += first ? "" : ",";
            // Numbers bypass csvField(), which would put an apostrophe before a minus sign;
            // unknown times and lengths leave an empty cell.
            out += f.isText ? csvField(f.text, input.rawText) : f.number;
            first = false;
        }
        out += "\r\n";
    }
    return out;
}
