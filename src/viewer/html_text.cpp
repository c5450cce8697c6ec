/*
 * Turns values into strings for the page's markup and holds its style sheet. Text in CP437 goes
 * through htmlText, which converts it to UTF-8 and hands the result to htmlEscape; text that is
 * UTF-8 already can go to htmlEscape directly. cleanUtf8 repairs bytes but does not escape, so its
 * result still needs htmlEscape before it stands in markup. The functions share no state and each
 * returns a new string.
 */
#include "viewer/html_text.h"

#include "viewer/call_text.h"
#include "viewer/cp437.h"

// The whole style of the page.  Colours are variables, so that the dark
// scheme and the print layout change them in one place.
const char* const kPageStyle = R"(
:root{--bg:#f7f7f4;--card:#fff;--fg:#1d1f21;--muted:#5c6166;--line:#d9dbd6;--callers:#2f6db5;--mail:#d9822b;--grid:#e6e7e3;--head:#eef1f5}
@media (prefers-color-scheme:dark){:root{--bg:#15181c;--card:#1e2228;--fg:#e6e6e3;--muted:#a3a8ae;--line:#353b43;--callers:#6ea8ef;--mail:#f0a45d;--grid:#2c3138;--head:#262b33}}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif}
header,main,footer{max-width:1120px;margin:0 auto;padding:0 20px}
header{padding-top:28px;padding-bottom:8px}
h1{font-size:1.7em;margin:0 0 4px;overflow-wrap:anywhere}
h2{font-size:1.1em;margin:0 0 12px}
.made,footer{color:var(--muted);font-size:.9em}
footer{padding-top:8px;padding-bottom:28px}
.grid{display:grid;grid-template-columns:minmax(0,1fr);gap:18px;margin:18px auto}
section{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:16px 18px;min-width:0}
.facts{display:grid;grid-template-columns:repeat(auto-fit,minmax(180px,1fr));gap:10px;margin:0;padding:0;list-style:none}
.facts li{background:var(--head);border-radius:8px;padding:10px 12px}
.facts .label{display:block;color:var(--muted);font-size:.85em}
.facts strong{display:block;margin-top:2px;font-size:1.15em;white-space:nowrap}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:5px 8px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
thead th{background:var(--head);font-weight:600;font-size:.9em}
td.n,th.n{text-align:right;white-space:nowrap}
td.name{overflow-wrap:anywhere;min-width:7em}
table.compact{width:auto;min-width:50%}
.pair{display:flex;gap:24px;flex-wrap:wrap}
.pair table{flex:1 1 300px;width:auto}
caption{text-align:left;font-weight:600;padding:0 0 6px}
.when{white-space:nowrap}
.age{display:block;color:var(--muted);font-weight:400;font-size:.85em}
.scope{color:var(--muted);font-weight:400;font-size:.85em}
.note{color:var(--muted);font-size:.9em;margin:10px 0 0}
.scroll{overflow-x:auto}
figure .scroll{direction:rtl}
figure .scroll svg{direction:ltr}
figure{margin:0}
figcaption{color:var(--muted);font-size:.9em;margin-top:6px}
svg{display:block;width:100%;height:auto}
svg text{fill:var(--muted);font-size:11px}
svg .axis{stroke:var(--line)}
svg .gridline{stroke:var(--grid)}
svg .callers{fill:var(--callers)}
svg .mail{fill:var(--mail)}
.key{margin:0 3px 0 10px}
.key.callers{color:var(--callers)}
.key.mail{color:var(--mail)}
ol.top li{overflow-wrap:anywhere}
.mailmark{color:var(--muted);font-size:.85em}
.sr-only{position:absolute;width:1px;height:1px;padding:0;margin:-1px;overflow:hidden;clip:rect(0,0,0,0);white-space:nowrap;border:0}
@media (max-width:600px){
 header,main,footer{padding:0 12px}
 header{padding-top:18px}
 .grid{gap:12px}
 table.compact{width:100%}
 .facts{grid-template-columns:minmax(0,1fr);gap:6px}
 .facts li{display:flex;justify-content:space-between;align-items:baseline;gap:10px;padding:6px 10px}
 .facts strong{font-size:1em;margin:0}
 th,td{padding:4px 5px}
 figure .scroll svg{min-width:640px}
 svg text{font-size:13px}
 section{padding:12px}
 table.calls thead{display:none}
 table.calls tr{display:block;border-bottom:1px solid var(--line);padding:6px 0}
 table.calls td{display:flex;justify-content:space-between;gap:12px;border:0;padding:2px 0;text-align:right;min-width:0}
 table.calls td span{min-width:0;overflow-wrap:anywhere}
 table.calls td::before{content:attr(data-label);color:var(--muted);text-align:left}
 #online td::before{flex-shrink:0}
}
@media print{
 :root{--bg:#fff;--card:#fff;--fg:#000;--muted:#444;--line:#999;--head:#eee;--grid:#ddd}
 body{font-size:11pt}
 .grid{display:block}
 section{break-inside:avoid;border:0;border-radius:0;padding:8px 0;margin-bottom:8px}
 .scroll{overflow:visible}
}
)";

// Works on the decimal digits without the sign, so that a minus is never counted as a digit when
// the groups of three are laid out; the sign goes back on at the end.
std::string htmlNumber(std::int64_t value) {
    // Thousands apart with a thin space, so that long counts read at a glance.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: 1234567 has
        // 6 left at i = 1 and 3 left at i = 4, giving 1 234 567. The test i > 0 keeps one from
        // leading a number such as 123. The bytes are U+202F, which does not break, so a count is
        // not split over two lines.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += "\xe2\x80\xaf";
        out += digits[i];
    }
    return (value < 0 ? "-" : "") + out;
}

// Returns markup, not text: passing the result through htmlEscape would show the span's tags on
// the page.
std::string htmlBytes(std::int64_t value) {
    return "<span title=\"" + std::to_string(value) + " bytes\">" + humanBytes(value) + "</span>";
}

// Going byte by byte is sound for UTF-8, since every byte of a multi-byte character is 0x80 or
// above and cannot equal one of the five ASCII characters replaced. Both kinds of quote are
// replaced, so the result also fits inside a quoted attribute.
std::string htmlEscape(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        // Input is taken as plain text: an entity already in it is escaped again, "&lt;" becoming
        // "&amp;lt;", so text must be escaped only once.
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Escaping comes last because htmlEscape expects UTF-8 and must see the characters that really go
// into the page.
std::string htmlText(const std::string& cp437) { return htmlEscape(cp437ToTerminal(cp437)); }

std::string cleanUtf8(const std::string& text) {
    std::string out;
    // The loop header has no step: each pass moves i itself, by one byte or by a whole character.
    for (std::size_t i = 0; i < text.size();) {
        // Where plain char is signed, bytes from 0x80 up would be negative and the tests below
        // would go wrong.
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the character's length: 0x41 gives 1, 0xC3 gives 2, 0xE2
        // gives 3, 0xF0 gives 4. A continuation byte such as 0x80 in the lead place gives 0, which
        // marks it as broken.
        std::size_t length = c < 0x80         ? 1
                             : (c >> 5) == 6  ? 2
                             : (c >> 4) == 14 ? 3
                             : (c >> 3) == 30 ? 4
                                              : 0;
        // The length is held against the end of the text first, so that the loop below never reads
        // past it when the last character is cut short.
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // Only the lead byte is given up, so reading picks up again at the very next byte: 0xE2
        // followed by "A" gives U+FFFD and then the "A", which is not swallowed.
        if (!whole) {
            out += "\xef\xbf\xbd";  // U+FFFD
            ++i;
            continue;
        }
        // Tab and line feed count as control bytes here too, so the result stays on one line.
        if (length == 1 && (c < 0x20 || c == 0x7F))
            out += '?';
        else
            out.append(text, i, length);
        i += length;
    }
    return out;
}
