/*
 * Builds text from one snapshot, the history and the host's figures by appending piece after piece
 * to a single std::string. For the JSON, status_json calls one append_ function per section and
 * sets the commas between them; the sections rely on append for formatting and on
 * status_json_string for station texts. status_html puts that same JSON between two constant
 * halves of a page, whose script reads it back by field name, so a field renamed here must be
 * renamed in the script too. status_metrics goes its own way and writes one block per figure from
 * the same inputs. Nothing is kept between calls, but the history should have recorded the
 * snapshot before it is rendered, since connect times and readings come from there.
 */
#include "platform/status/status_render.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by StatusBoxState, so the order must follow that enum. The lookup masks the state with
// 3, which stays inside the array only while it holds at least four names.
constexpr const char* box_state_names[] = {"idle", "connecting", "sending", "logging out"};
// Indexed by channel number. The array is sized by status_channel_count, so raising that constant
// without adding a role here would leave a null pointer to be printed with %s.
constexpr const char* channel_roles[status_channel_count] = {"broadcast", "user", "user", "user",    "user", "user",
                                                             "user",      "user", "user", "service", "box"};

// Formats straight into the string's own storage, so the length of a text is not bound by a fixed
// buffer. The attribute lets the compiler check the arguments against the format, counting out as
// the first parameter.
[[gnu::format(printf, 2, 3)]] void append(std::string* out, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    // With no buffer, vsnprintf only returns the length it would write, without the terminating
    // NUL; a negative result means an encoding error, and then nothing is appended.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = out->size();
        // One byte more than the text, because vsnprintf also writes a NUL; the second resize cuts
        // it off again so that later appends join on directly. For "42" on a string of 10 bytes
        // the size goes to 13, then back to 12.
        out->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(out->data() + at, static_cast<size_t>(n) + 1, format, again);
        out->resize(at + static_cast<size_t>(n));
    }
    // Outside the if, because the copy was made on every path and must be ended on every path.
    va_end(again);
}

// Writes a quoted "YYYY-MM-DD HH:MM", with ":SS" when seconds is set. The zero padding fixes the
// positions, and the page's plot depends on that: it cuts the hour from characters 11 and 12 of
// the station clock and the minute from 14 and 15.
void append_clock(std::string* out, const StatusClock& c, bool seconds) {
    append(out, "\"%04u-%02u-%02u %02u:%02u", unsigned{c.year}, unsigned{c.month}, unsigned{c.day}, unsigned{c.hour},
           unsigned{c.minute});
    if (seconds) append(out, ":%02u", unsigned{c.second});
    out->push_back('"');
}

// The sign is written apart from the digits because integer division loses it between 0 and -1
// degree: -5 tenths gives -5 / 10 = 0, yet must read "-0.5". Likewise -123 gives "-12.3". The
// negation is done in int, so even the lowest int16_t value has a positive counterpart.
void append_celsius(std::string* out, int16_t tenths) {
    append(out, "%s%d.%d", tenths < 0 ? "-" : "", (tenths < 0 ? -tenths : tenths) / 10,
           (tenths < 0 ? -tenths : tenths) % 10);
}

// A reading as {"time": "HH:MM", "usable": ..., "celsius": ...}, or null.
void append_reading(std::string* out, const StatusReading& r) {
    if (!r.present) {
        out->append("null");
        return;
    }
    append(out, "{\"time\":\"%02u:%02u\",\"usable\":%s,\"celsius\":", unsigned{r.hour}, unsigned{r.minute},
           r.usable ? "true" : "false");
    // An unusable reading keeps its time but has null for celsius, which lets the page tell a
    // sensor fault from a reading that was never taken, where the whole object is null.
    if (r.usable)
        append_celsius(out, r.tenths);
    else
        out->append("null");
    out->push_back('}');
}

// Only the text is escaped. The name goes in as it stands, so it must be a plain literal without
// quotes or backslashes. No comma is written; the caller sets those.
void append_field(std::string* out, const char* name, const char* text) {
    append(out, "\"%s\":", name);
    status_json_string(out, text);
}

void append_station(std::string* out, const StatusSnapshot& s, const StatusHostFigures& host) {
    out->append("\"station\":{");
    append_field(out, "call", s.call);
    out->push_back(',');
    append_field(out, "title", s.title);
    out->append(",\"clock\":");
    append_clock(out, s.clock, true);
    append(out, ",\"minutes_since_start\":%u,\"free_memory\":%u,\"commands_answered\":%u", s.minutes_since_start,
           s.free_memory, s.commands_answered);
    // uint64_t is not unsigned long long on every platform, so the cast makes the argument fit
    // %llu.
    append(out, ",\"link_reopens\":%llu}", static_cast<unsigned long long>(host.link_reopens));
}

// Lists every channel, free ones too, with empty texts, so the array's length is constant and the
// page can show a free channel as a greyed row.
void append_channels(std::string* out, const StatusSnapshot& s, const StatusHistory& h) {
    append(out, "\"users_connected\":%d,\"channels\":[", status_users_connected(s));
    for (int ch = 0; ch < status_channel_count; ++ch) {
        const StatusChannel& c = s.channels[ch];
        append(out, "%s{\"channel\":%d,\"role\":\"%s\",", ch == 0 ? "" : ",", ch, channel_roles[ch]);
        append_field(out, "call", c.call);
        out->push_back(',');
        append_field(out, "ssid", c.ssid);
        out->push_back(',');
        append_field(out, "path", c.path);
        // Channel 0 holds the right from the start: the sysop is on a user channel.
        append(out, ",\"sysop\":%s,\"challenge\":%s,\"since\":", ch > 0 && c.privilege == 2 ? "true" : "false",
               ch > 0 && c.privilege == 1 ? "true" : "false");
        // The history keeps the last connect time after a station has gone and never sets one for
        // channel 0, so the time means something only while a station is there. It belongs to the
        // station shown only if the history has already recorded this snapshot.
        if (ch > 0 && c.call[0] != '\0')
            append_clock(out, h.connected_since(ch), true);
        else
            out->append("null");
        out->push_back('}');
    }
    out->push_back(']');
}

// The queued figure is the whole count while the list may be cut: with 130 mails waiting, queued
// says 130 and at most status_listed_max entries follow. The loop trusts mails_listed, which must
// not exceed the size of the mails array.
void append_mail(std::string* out, const StatusSnapshot& s) {
    append(out, "\"mail\":{\"queued\":%u,\"listed\":[", s.mails_queued);
    for (int i = 0; i < s.mails_listed; ++i) {
        append(out, "%s{\"id\":%u,", i == 0 ? "" : ",", unsigned{s.mails[i].id});
        append_field(out, "recipient", s.mails[i].recipient);
        out->push_back(',');
        append_field(out, "command", s.mails[i].command);
        out->push_back('}');
    }
    out->append("],\"in_delivery\":");
    // ID 0 stands for no mail in delivery and becomes null, so that the page need not know the
    // special value.
    if (s.mail_in_delivery != 0)
        append(out, "%u", unsigned{s.mail_in_delivery});
    else
        out->append("null");
    append(out, ",\"box\":{\"state\":\"%s\",\"attempts_left\":%u,\"retry_wait_minutes\":",
           box_state_names[static_cast<int>(s.box_state) & 3], unsigned{s.box_attempts_left});
    // Zero is a real wait and is printed as 0; only a negative value means that none counts down.
    if (s.box_retry_wait >= 0)
        append(out, "%d", s.box_retry_wait);
    else
        out->append("null");
    out->append("}}");
}

// As with the mails, scheduled is the whole count and events_listed bounds the entries, so it must
// stay within the events array. An event has a time of day but no date.
void append_events(std::string* out, const StatusSnapshot& s) {
    append(out, "\"events\":{\"scheduled\":%u,\"listed\":[", s.events_scheduled);
    for (int i = 0; i < s.events_listed; ++i) {
        const StatusEvent& e = s.events[i];
        append(out, "%s{\"id\":%u,\"time\":\"%02u:%02u\",", i == 0 ? "" : ",", unsigned{e.id}, unsigned{e.hour},
               unsigned{e.minute});
        append_field(out, "recipient", e.recipient);
        out->push_back(',');
        append_field(out, "command", e.command);
        out->push_back('}');
    }
    out->append("]}");
}

// Readings go out oldest first, so minutes_ago falls along the array. The plot relies on this
// order: it finds gaps by subtracting each reading's age from the one before it.
void append_temperature(std::string* out, const StatusSnapshot& s, const StatusHistory& h) {
    append(out, "\"temperature\":{\"sensor\":%s,\"now\":", s.sensor ? "true" : "false");
    append_reading(out, s.temperature);
    out->append(",\"max\":");
    append_reading(out, s.temperature_max);
    out->append(",\"min\":");
    append_reading(out, s.temperature_min);
    out->append(",\"readings\":[");
    const int64_t now = status_minute_of(s.clock);
    // A flag rather than i == 0 decides about the comma, because the first samples may be skipped
    // below and the array would then open with a comma.
    bool first = true;
    for (int i = 0; i < h.sample_count(); ++i) {
        const StatusSample& r = h.sample(i);
        const int64_t ago = now - r.minute;
        // The history drops old samples only when a new one arrives, so without usable readings it
        // can still hold some older than a day; after the clock was set back, it can hold some
        // from the future. With now at minute 2440, a sample of minute 1001 is 1439 minutes old
        // and is kept, at the plot's left edge; one of minute 1000 is 1440 old and is left out.
        if (ago < 0 || ago >= StatusHistory::samples_max) continue;
        append(out, "%s{\"minutes_ago\":%lld,\"celsius\":", first ? "" : ",", static_cast<long long>(ago));
        append_celsius(out, r.tenths);
        out->push_back('}');
        first = false;
    }
    out->append("]}");
}

// Newest first, as StatusHistory::event counts, and no more than its ring holds. The call and ssid
// fields are named as in the channel list because the page joins both with the same function.
void append_connections(std::string* out, const StatusHistory& h) {
    out->append("\"connections\":[");
    for (int i = 0; i < h.event_count(); ++i) {
        const StatusLinkEvent& e = h.event(i);
        append(out, "%s{\"time\":", i == 0 ? "" : ",");
        append_clock(out, e.when, true);
        append(out, ",\"channel\":%u,\"event\":\"%s\",", unsigned{e.channel}, e.connect ? "connect" : "disconnect");
        append_field(out, "call", e.call);
        out->push_back(',');
        append_field(out, "ssid", e.ssid);
        out->push_back(',');
        append_field(out, "path", e.path);
        out->push_back('}');
    }
    out->push_back(']');
}

// Writes the HELP line, the TYPE line and the sample. The help text is not escaped, so it must
// hold no line break or backslash. Fifteen digits print each 32-bit count in full, where plain %g
// would turn 4294967295 into 4.29497e+09, and still show 21.3 as 21.3 without a binary rounding
// tail.
void append_metric(std::string* out, const char* name, const char* type, const char* help, double value) {
    append(out, "# HELP %s %s\n# TYPE %s %s\n%s %.15g\n", name, help, name, type, name, value);
}

// Dividing by 10.0 keeps the tenth: 215 gives 21.5, where an integer division would give 21.
double celsius(const StatusReading& r) { return r.tenths / 10.0; }

// The page draws itself from the JSON it carries, and again from
// /status.json every few seconds; every text goes in as textContent, so no
// station text is ever read as markup.
const char page_head[] = R"html(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>meridan status</title>
<style>
body{font:15px/1.4 system-ui,sans-serif;margin:1em auto;max-width:70em;padding:0 1em;color:#222;background:#fafafa}
h1{font-size:1.4em;margin:.2em 0}h2{font-size:1.1em;margin:1.2em 0 .3em;border-bottom:1px solid #ccc}
table{border-collapse:collapse;width:100%}th,td{text-align:left;padding:.15em .6em;border-bottom:1px solid #e4e4e4;vertical-align:top}
th{font-weight:600;background:#eee}td.none{color:#888;font-style:italic}
.figures span{display:inline-block;margin-right:1.5em}.figures b{font-weight:600}
tr.free td{color:#aaa}.sysop{color:#a40;font-weight:600}#stale{color:#b00;font-weight:600}
svg{width:100%;max-width:760px;height:auto;background:#fff;border:1px solid #ddd}
svg .line{fill:none;stroke:#c33;stroke-width:1.5}svg .axis{stroke:#999;stroke-width:1}svg .grid{stroke:#eee;stroke-width:1}svg text{font-size:11px;fill:#555}
</style></head><body>
<h1 id="title">meridan</h1>
<p class="figures" id="figures"></p>
<p id="stale" hidden>The station does not answer; the figures shown are old.</p>
<h2>Channels</h2>
<table id="channels"><thead><tr><th>ch</th><th>role</th><th>station</th><th>node path</th><th>since</th><th>right</th></tr></thead><tbody></tbody></table>
<h2>Mail queue</h2>
<p class="figures" id="box"></p>
<table id="mails"><thead><tr><th>ID</th><th>recipient</th><th>command</th></tr></thead><tbody></tbody></table>
<h2>Scheduled events</h2>
<table id="events"><thead><tr><th>ID</th><th>time</th><th>recipient</th><th>command</th></tr></thead><tbody></tbody></table>
<h2>Waiting</h2>
<p class="figures" id="counts"></p>
<h2>Temperature</h2>
<p class="figures" id="temperature"></p>
<svg id="plot" viewBox="0 0 760 220" role="img" aria-label="temperature over the last 24 hours"></svg>
<h2>Connects and disconnects</h2>
<table id="log"><thead><tr><th>time</th><th>ch</th><th>event</th><th>station</th><th>node path</th></tr></thead><tbody></tbody></table>
<script id="status-data" type="application/json">)html";

// Ends the data element and holds the script. render redraws everything from one JSON object, so
// the first drawing and each refresh share a path. When a fetch or a drawing fails, refresh shows
// the stale notice, and the next success hides it. In plot, an age of 1439 minutes falls at x 44
// and an age of 0 at x 750. The scale reaches at least one degree past the lowest and highest
// value, so even equal readings of 20 span 19 to 21 and the division by hi - lo never meets zero.
const char page_tail[] = R"html(</script>
<script>
"use strict";
const $ = id => document.getElementById(id);
const station = c => c.call ? c.call + (c.ssid ? "-" + c.ssid : "") : "";
const reading = r => !r ? "none" : (r.usable ? r.celsius.toFixed(1) + " \u00b0C" : "sensor fault") + " at " + r.time;
function figures(id, pairs) {
  const p = $(id);
  p.replaceChildren();
  for (const [label, value] of pairs) {
    const span = document.createElement("span"), b = document.createElement("b");
    b.textContent = label + ": ";
    span.append(b, String(value));
    p.append(span);
  }
}
function table(id, rows, columns, rowClass) {
  const body = $(id).tBodies[0];
  body.replaceChildren();
  for (const r of rows) {
    const tr = body.insertRow();
    if (rowClass) tr.className = rowClass(r);
    for (const c of columns) tr.insertCell().textContent = c(r);
  }
  if (!rows.length) {
    const td = body.insertRow().insertCell();
    td.colSpan = columns.length; td.className = "none"; td.textContent = "none";
  }
}
function uptime(m) {
  return Math.floor(m / 1440) + " d " + Math.floor(m % 1440 / 60) + " h " + m % 60 + " min";
}
function svg(name, attributes, text) {
  const e = document.createElementNS("http://www.w3.org/2000/svg", name);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}
function plot(readings, clock) {
  const box = $("plot"), W = 760, H = 220, left = 44, right = 10, top = 10, bottom = 24;
  box.replaceChildren();
  const x = ago => (left + (1439 - ago) * (W - left - right) / 1439).toFixed(1);
  box.append(svg("line", {class: "axis", x1: left, y1: H - bottom, x2: W - right, y2: H - bottom}),
             svg("line", {class: "axis", x1: left, y1: top, x2: left, y2: H - bottom}));
  // A mark every three hours of the station clock.
  const now = Number(clock.slice(11, 13)) * 60 + Number(clock.slice(14, 16));
  for (let hour = 0; hour < 24; hour += 3) {
    const ago = (now - hour * 60 + 1440) % 1440;
    box.append(svg("line", {class: "grid", x1: x(ago), y1: top, x2: x(ago), y2: H - bottom}),
               svg("text", {x: Number(x(ago)) - 14, y: H - 6}, String(hour).padStart(2, "0") + ":00"));
  }
  if (!readings.length) {
    box.append(svg("text", {x: W / 2 - 80, y: H / 2}, "no readings in the last 24 hours"));
    return;
  }
  const values = readings.map(r => r.celsius);
  const lo = Math.floor(Math.min(...values)) - 1, hi = Math.ceil(Math.max(...values)) + 1;
  const y = c => (H - bottom - (c - lo) * (H - top - bottom) / (hi - lo)).toFixed(1);
  const step = Math.max(1, Math.ceil((hi - lo) / 6));
  for (let c = lo; c <= hi; c += step)
    box.append(svg("line", {class: "grid", x1: left, y1: y(c), x2: W - right, y2: y(c)}),
               svg("text", {x: 4, y: Number(y(c)) + 4}, c + " \u00b0C"));
  // A gap of more than five minutes without readings breaks the line; a
  // reading alone between gaps is a dot.
  let points = [], previous = null;
  const flush = () => {
    if (points.length === 1) box.append(svg("circle", {class: "line", cx: points[0][0], cy: points[0][1], r: 2}));
    else if (points.length) box.append(svg("polyline", {class: "line", points: points.map(p => p.join(",")).join(" ")}));
    points = [];
  };
  for (const r of readings) {
    if (previous !== null && previous - r.minutes_ago > 5) flush();
    points.push([x(r.minutes_ago), y(r.celsius)]);
    previous = r.minutes_ago;
  }
  flush();
}
function render(s) {
  const st = s.station;
  document.title = st.call + " status";
  $("title").textContent = st.call + " \u2013 " + st.title;
  figures("figures", [["station clock", st.clock], ["minutes counted", uptime(st.minutes_since_start) + " (all runs)"],
                      ["free memory", st.free_memory + " bytes"], ["users", s.users_connected],
                      ["commands answered", st.commands_answered], ["link reopens", st.link_reopens]]);
  table("channels", s.channels, [c => c.channel, c => c.role, station, c => c.path, c => c.since || "",
                                 c => c.sysop ? "sysop" : c.challenge ? "challenge issued" : ""],
        c => c.call ? (c.sysop ? "sysop" : "") : "free");
  const box = s.mail.box;
  figures("box", [["queued", s.mail.queued], ["box", box.state], ["attempts left", box.attempts_left],
                  ["retry wait", box.retry_wait_minutes === null ? "none" : box.retry_wait_minutes + " min"],
                  ["in delivery", s.mail.in_delivery === null ? "none" : s.mail.in_delivery]]);
  table("mails", s.mail.listed, [m => m.id, m => m.recipient, m => m.command]);
  table("events", s.events.listed, [e => e.id, e => e.time, e => e.recipient, e => e.command]);
  figures("counts", [["scheduled events", s.events.scheduled], ["address book entries", s.address_book_entries],
                     ["talk messages", s.talk_messages_waiting], ["alarms", s.alarms_set]]);
  const t = s.temperature;
  figures("temperature", t.sensor ? [["now", reading(t.now)], ["today's max", reading(t.max)], ["today's min", reading(t.min)],
                                     ["readings", t.readings.length]] : [["sensor", "none configured"]]);
  plot(t.readings, st.clock);
  table("log", s.connections, [e => e.time, e => e.channel, e => e.event, station, e => e.path]);
}
async function refresh() {
  try {
    const answer = await fetch("/status.json", {cache: "no-store"});
    if (!answer.ok) throw new Error(answer.status);
    render(await answer.json());
    $("stale").hidden = true;
  } catch (e) {
    $("stale").hidden = false;
  }
}
render(JSON.parse($("status-data").textContent));
setInterval(refresh, 3000);
</script></body></html>
)html";

} // namespace

// The text must be NUL-terminated. Because < and > are escaped, a station text holding a closing
// script tag cannot end the page's data element early; JSON.parse turns the escapes back into the
// same characters.
void status_json_string(std::string* out, const char* text) {
    out->push_back('"');
    for (const char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '&') {
            append(out, "\\u%04x", unsigned{c});
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back('"');
}

// Leaves out channel 0, the broadcast, and channel 10, the box. Channel 9 counts as well, although
// its role reads "service". Each comparison adds 0 or 1.
int status_users_connected(const StatusSnapshot& s) {
    int n = 0;
    for (int ch = 1; ch <= 9; ++ch) n += s.channels[ch].call[0] != '\0';
    return n;
}

// Each section writes its name and value without a comma before or after, so the commas here are
// what keeps the document valid when a section is added, moved or removed.
std::string status_json(const StatusSnapshot& s, const StatusHistory& h, const StatusHostFigures& host) {
    std::string out = "{";
    append_station(&out, s, host);
    out.push_back(',');
    append_channels(&out, s, h);
    out.push_back(',');
    append_mail(&out, s);
    out.push_back(',');
    append_events(&out, s);
    // These three figures have no section of their own; the format carries the comma on both
    // sides, which is why none is pushed before or after it.
    append(&out, ",\"address_book_entries\":%u,\"talk_messages_waiting\":%u,\"alarms_set\":%u,", s.address_book_entries,
           s.talk_messages_waiting, s.alarms_set);
    append_temperature(&out, s, h);
    out.push_back(',');
    append_connections(&out, h);
    out.append("}\n");
    return out;
}

// The JSON lands inside the script element that page_head leaves open and page_tail closes, so the
// page can draw itself at once, without a first request. The line break at the JSON's end is white
// space to JSON.parse.
std::string status_html(const StatusSnapshot& s, const StatusHistory& h, const StatusHostFigures& host) {
    return page_head + status_json(s, h, host) + page_tail;
}

// Takes its figures from the structs directly, not from the JSON. The metric names are what a
// scraper stores its series under, so renaming one starts a new series.
std::string status_metrics(const StatusSnapshot& s, const StatusHistory& h, const StatusHostFigures& host) {
    std::string out;
    append_metric(&out, "meridan_users_connected", "gauge", "Stations connected on the user channels 1 to 9.",
                  status_users_connected(s));
    // The lambda is called on the spot and gives 1 at the first match. It starts at channel 1
    // because channel 0 holds the right from the start, and it asks for a call so that a right on
    // a channel without a station does not count.
    append_metric(&out, "meridan_sysop_logged_in", "gauge", "1 while a user channel holds the sysop right.", [&] {
        for (int ch = 1; ch < status_channel_count; ++ch)
            if (s.channels[ch].call[0] != '\0' && s.channels[ch].privilege == 2) return 1;
        return 0;
    }());
    append_metric(&out, "meridan_mails_queued", "gauge", "Mails waiting for the box.", s.mails_queued);
    append_metric(&out, "meridan_box_attempts_left", "gauge", "Box connection attempts left in this series.",
                  s.box_attempts_left);
    append_metric(&out, "meridan_events_scheduled", "gauge", "Scheduled daily events.", s.events_scheduled);
    append_metric(&out, "meridan_address_book_entries", "gauge", "Entries in the address book.",
                  s.address_book_entries);
    append_metric(&out, "meridan_talk_messages_waiting", "gauge", "Talk messages waiting for their addressee.",
                  s.talk_messages_waiting);
    append_metric(&out, "meridan_alarms_set", "gauge", "Daily alarms set.", s.alarms_set);
    append_metric(&out, "meridan_free_memory_bytes", "gauge", "The station's free-memory figure.", s.free_memory);
    // Without a usable reading the metric is left out altogether, since a 0 would pass for a real
    // temperature of 0 degrees. The maximum and minimum below have flags of their own, so any of
    // the three can be missing while the others appear.
    if (s.sensor && s.temperature.present && s.temperature.usable)
        append_metric(&out, "meridan_temperature_celsius", "gauge", "The latest outdoor temperature reading.",
                      celsius(s.temperature));
    if (s.sensor && s.temperature_max.present && s.temperature_max.usable)
        append_metric(&out, "meridan_temperature_max_celsius", "gauge", "The day's highest reading.",
                      celsius(s.temperature_max));
    if (s.sensor && s.temperature_min.present && s.temperature_min.usable)
        append_metric(&out, "meridan_temperature_min_celsius", "gauge", "The day's lowest reading.",
                      celsius(s.temperature_min));
    append_metric(&out, "meridan_commands_answered_total", "counter", "Command lines answered since start.",
                  s.commands_answered);
    // Comes from a running count, not from the stored events, so it goes on rising after the event
    // ring is full. Stations already present in the first recorded snapshot are included.
    append_metric(&out, "meridan_connects_total", "counter", "Stations seen connecting since start.",
                  static_cast<double>(h.connects_seen()));
    append_metric(&out, "meridan_link_reopens_total", "counter", "TNC link reopened after a loss since start.",
                  static_cast<double>(host.link_reopens));
    // Unlike the connects, this figure comes from the station and carries on over its runs, so it
    // does not measure the current run's uptime.
    append_metric(&out, "meridan_minutes_since_start", "counter", "The station's minute count over all its runs.",
                  s.minutes_since_start);
    return out;
}
