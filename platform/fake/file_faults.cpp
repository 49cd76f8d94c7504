// The calls of the file group that a disk can refuse while the station
// saves: the shared DOS file routines, failed on the test's request.
#include <array>
#include <stdexcept>

#include "platform/dos/files.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

// Per operation, the calls left until the one that fails; 0 when none will.
std::array<int, static_cast<size_t>(fake::FileOp::rename) + 1> calls_to_fault{};

// Counts a call of op; true when it is the one to fail.
bool fails(fake::FileOp op) {
    int& left = calls_to_fault[static_cast<size_t>(op)];
    return left > 0 && --left == 0;
}

} // namespace

namespace fake {

void fail_file_op(FileOp op, int nth) {
    if (nth < 1) throw std::invalid_argument("fake::fail_file_op: nth counts from 1");
    calls_to_fault[static_cast<size_t>(op)] = nth;
}

void detail::reset_file_faults() { calls_to_fault.fill(0); }

} // namespace fake

using fake::FileOp;

long pf_file_write(int handle, const void* buf, size_t n) {
    return fails(FileOp::write) ? -1 : dos::file_write(handle, buf, n);
}

bool pf_file_commit(int handle) { return !fails(FileOp::commit) && dos::file_commit(handle); }

// The host closes the descriptor even when it reports an error.
bool pf_file_close(int handle) {
    const bool failed = fails(FileOp::close);
    return dos::file_close(handle) && !failed;
}

bool pf_file_rename(const char* dos_from, const char* dos_to) {
    return !fails(FileOp::rename) && dos::file_rename(dos_from, dos_to);
}
