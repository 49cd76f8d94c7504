// The test's status page: what the station published last, and the history
// a served page would keep from it.
#include <memory>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"
#include "platform/status/status_history.h"
#include "platform/status/status_render.h"
#include "platform/status/status_snapshot.h"

namespace {

struct Published {
    StatusSnapshot latest{};
    StatusHistory history;
    unsigned long count = 0;
};

// Renewed whole at reset.
std::unique_ptr<Published> published = std::make_unique<Published>();

} // namespace

namespace fake {

unsigned long status_publications() { return published->count; }
const StatusSnapshot& status_snapshot() { return published->latest; }
const StatusHistory& status_history() { return published->history; }
std::string status_json() { return ::status_json(published->latest, published->history, {0}); }

void detail::reset_status() { published = std::make_unique<Published>(); }

} // namespace fake

bool pf_status_publish(const StatusSnapshot& s) {
    published->latest = s;
    published->history.record(s);
    ++published->count;
    return true;
}
