// The sysop's status page over HTTP: a server of its own thread (the
// embedded libmicrohttpd) that serves the snapshot the station published
// last and never touches the station's state.
#pragma once

#include <cstdint>

namespace linux_platform {

// Set up by status_http_init (linux_platform.h). Closes the server and its connections.
void status_http_stop();

// The TNC link carried data again after a loss: counted for the page.
void status_note_link_reopened();
uint64_t status_link_reopens();

} // namespace linux_platform
