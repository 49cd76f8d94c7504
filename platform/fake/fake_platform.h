// Control of the test back end: the test owns the clock, the drives, the
// keys, the console, the free-memory figure and the emulated TNC behind the
// driver.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tncemu/tnc.h"

struct StatusSnapshot;
class StatusHistory;

namespace fake {

// Thrown by the TNC driver when the station keeps waiting for input that the
// emulated TNC will never give (so a test fails instead of hanging).
struct TncHang : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by pf_restart: the station asked for the PC reset (status 200).
struct Restart : std::runtime_error {
    Restart() : std::runtime_error("restart") {}
};

// Back to the start state: fresh TNC, clock at 2026-01-05 10:00:00 (a Monday),
// drive C: an empty temporary directory (other drives unmapped, open files
// closed, no file faults pending), no keys, empty console, driver present,
// free memory 60000 (blocks held before no longer count), no stop request,
// hang limit 100000, TNC polls take no time, no empty-poll hook, no idle calls
// counted, no sensor attached, nothing published for the status page.
void reset();

tncemu::Tnc& tnc(); // the same object across resets (reset renews its state)
void set_driver_present(bool present);

// Clock: local time, fixed until the test moves it (pf_delay_ms moves it by
// the time waited). set_clock throws std::invalid_argument for no real date.
void set_clock(int year, int month, int day, int hour, int minute, int second);
void advance_seconds(long seconds);

// Drive C: (and others on request) live in temporary directories.
std::string drive_dir(char letter = 'C'); // creates the drive on first use
void remove_drive(char letter);           // unmapped: behaves as missing

// File faults, for the paths where a disk refuses: the nth call from now of
// op (any handle, any file) fails as the host would, and the calls before
// and after it work. A failed write writes nothing and returns -1; a failed
// commit writes nothing out and returns false; a failed close still releases
// the handle (what it held is written) and returns false; a failed rename
// leaves both files as they were and returns false. One fault is pending per
// operation (a later call replaces it); nth below 1 throws
// std::invalid_argument.
enum class FileOp { write, commit, close, rename };
void fail_file_op(FileOp op, int nth = 1);

// pf_read_key with no key waiting throws std::logic_error (the BIOS would
// wait for ever).
void press_key(int code); // one byte of the key stream
void press_alt_x();       // 0, 45
void request_stop();      // as a SIGTERM would

std::string console(); // everything written since the last take
std::string take_console();
unsigned long console_clears(); // pf_console_clear calls (they leave the text alone)

void set_free_memory(uint32_t bytes); // the heap budget: free = bytes - held
uint32_t held_memory();               // bytes the station's records hold now

// The temperature sensor on the UART at an I/O base. Once the UART is
// programmed for 19200 bit/s 8N1 it answers each request byte "s" with 0
// and its count, high byte first; each poll of the line status takes 1 ms
// of the clock, so a station waiting on a sensor that stays silent sees
// time pass. Other ports read as an empty bus (0xFF).
enum class SensorAnswer {
    count,            // 0, high byte, low byte
    silent,           // nothing
    wrong_first_byte, // 0x55, high byte, low byte
};
void attach_sensor(uint16_t base);
void set_sensor_count(uint16_t count);
void set_sensor_answer(SensorAnswer answer);
unsigned long sensor_requests(); // request bytes received so far

// The status page: the snapshots the station published (none after a reset),
// the latest of them, the history kept from them, and the JSON document a
// served page would give now (no link reopens on this machine).
unsigned long status_publications();
const StatusSnapshot& status_snapshot();
const StatusHistory& status_history();
std::string status_json();

// Idle calls so far (the main loop makes one per pass).
unsigned long idle_calls();

// The hang guard: consecutive "nothing waiting" answers tolerated while the
// station waits for a line; beyond that pf_tnc_rx_waiting throws TncHang.
// The count starts anew at every TNC write, clock move and pf_idle call.
void set_hang_limit(unsigned long polls);

// The time a poll of the TNC that finds nothing waiting takes: the clock
// moves by it, so that a station waiting for the TNC sees time pass as on a
// PC and its waits reach their bounds (0, the start value: the clock stands
// still). While it is set the hang guard does not fire: the clock moves.
void set_poll_time_ms(unsigned ms);

// Called at every "nothing waiting" answer of the TNC driver, before the
// hang guard counts it: a test may let time pass there while the station
// waits. nullptr (the start value, and reset's) for none.
void on_empty_poll(void (*hook)());

} // namespace fake
