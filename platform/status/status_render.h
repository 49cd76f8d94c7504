// The status page's three documents, made from a snapshot and the history:
// the JSON document, the HTML page (which carries the same JSON and draws
// itself from it, then from /status.json every few seconds) and the
// Prometheus text exposition. Every station text in them is escaped.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status/status_history.h"
#include "platform/status/status_snapshot.h"

// What the host adds to the station's figures.
struct StatusHostFigures {
    uint64_t link_reopens; // the TNC link reopened after a loss
};

std::string status_json(const StatusSnapshot& s, const StatusHistory& h, const StatusHostFigures& host);
std::string status_html(const StatusSnapshot& s, const StatusHistory& h, const StatusHostFigures& host);
std::string status_metrics(const StatusSnapshot& s, const StatusHistory& h, const StatusHostFigures& host);

// A station text as a JSON string, quotes included: bytes outside printable
// ASCII, and < > & (so that it can stand inside an HTML script element),
// as \u00XX, the byte read as Latin-1.
void status_json_string(std::string* out, const char* text);

// Stations connected on the user channels 1 to 9.
int status_users_connected(const StatusSnapshot& s);
