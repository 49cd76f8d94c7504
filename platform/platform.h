// The whole interface between the station and the machine it runs on.
// The station calls nothing of the host but these routines. Two back ends
// implement them: platform/linux (the real machine) and platform/fake (tests),
// over the DOS file layer and clock rules they share (platform/dos); the one
// linked into a program is the one it gets.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- TNC driver -----------------------------------------------------------
// The four services of the resident driver and its presence test.
bool pf_tnc_present();        // false: no driver (the link could not be opened)
bool pf_tnc_rx_waiting();     // a received character is waiting
uint8_t pf_tnc_read();        // next received character (0 when none waits)
bool pf_tnc_tx_ready();       // a character may be sent now
void pf_tnc_write(uint8_t c); // send one character

// ---- clock ----------------------------------------------------------------
struct PfTime {
    uint8_t hour, minute, second, hundredths;
};
struct PfDate {
    uint8_t day, month;
    uint16_t year;
    uint8_t weekday; // 0 = Sunday
};
void pf_get_time(PfTime* t);
void pf_get_date(PfDate* d);
bool pf_set_time(const PfTime& t); // false: refused (hour 24, minute 60, ...)
bool pf_set_date(const PfDate& d); // false: refused (30 February, ...); weekday ignored
uint32_t pf_seconds_since_1970();

// ---- files ----------------------------------------------------------------
// Paths are DOS paths ("C:\FLEXNET\MERIDAN.DAT", "\FLEXNET\X", "X.TXT").
enum class PfOpenMode {
    read_text,    // CR LF or LF read as LF, Ctrl-Z ends the file
    write_text,   // create or replace; LF written as CR LF
    append_text,  // create or append; LF written as CR LF
    read_binary,  // byte for byte
    write_binary, // create or replace, byte for byte
};
int pf_file_open(const char* dos_path, PfOpenMode mode);   // handle >= 0, or -1
int pf_file_getc(int handle);                              // next byte, or -1 at end of file
bool pf_file_eof(int handle);                              // a read has met the end of file
long pf_file_read(int handle, void* buf, size_t n);        // bytes read, 0 at end, -1 error
long pf_file_write(int handle, const void* buf, size_t n); // bytes written, -1 error
bool pf_file_commit(int handle);                           // flush to disk (DOS commit file)
bool pf_file_close(int handle);                            // false: a pending write failed
bool pf_file_get_ftime(int handle, uint16_t* dos_date, uint16_t* dos_time);
bool pf_file_set_ftime(int handle, uint16_t dos_date, uint16_t dos_time);
bool pf_file_delete(const char* dos_path);
bool pf_file_rename(const char* dos_from, const char* dos_to); // replaces an existing target
bool pf_make_directory(const char* dos_path);

// DOS attribute bits
constexpr uint8_t PF_ATTR_READONLY = 0x01;
constexpr uint8_t PF_ATTR_HIDDEN = 0x02;
constexpr uint8_t PF_ATTR_SYSTEM = 0x04;
constexpr uint8_t PF_ATTR_VOLUME = 0x08;
constexpr uint8_t PF_ATTR_DIRECTORY = 0x10;
constexpr uint8_t PF_ATTR_ARCHIVE = 0x20;

bool pf_get_attributes(const char* dos_path, uint8_t* attributes);
bool pf_set_attributes(const char* dos_path, uint8_t attributes);

// find first / find next, as DOS: the mask names a directory and a file
// mask ("C:\FLEXNET\*.FPR"); hidden, system and directory entries are found
// only when their bits are in the search attributes.
struct PfFindData {
    char name[13]; // 8.3 name as DOS shows it (upper case)
    uint8_t attributes;
    uint32_t size;
    uint16_t dos_date, dos_time;
    int search; // back end's search handle; -1 when none is open
};
bool pf_find_first(const char* dos_mask, uint8_t search_attributes, PfFindData* found);
bool pf_find_next(PfFindData* found); // false: no more (the search is closed then)

// ---- keyboard -------------------------------------------------------------
bool pf_key_waiting();
int pf_read_key(); // character code; extended keys give 0, then the scan code (Alt-X: 0, 45)
constexpr int PF_SCAN_ALT_X = 45;

// ---- console --------------------------------------------------------------
void pf_console_clear();
void pf_console_write(const char* bytes, size_t n); // bytes in the PC character set

// ---- UART (8250 registers at an I/O base) -----------------------------------
void pf_port_write(uint16_t port, uint8_t value);
uint8_t pf_port_read(uint16_t port);

// ---- time -----------------------------------------------------------------
void pf_delay_ms(unsigned ms);

// ---- memory ---------------------------------------------------------------
// The station's records and texts live in this heap; the free figure is the
// budget less what they hold.
void* pf_alloc(size_t n); // nullptr when the budget is spent
void pf_free(void* p);
uint32_t pf_free_memory();

// ---- status page ------------------------------------------------------------
// The station's figures for the sysop's status page (platform/status/status_snapshot.h).
struct StatusSnapshot;
bool pf_status_publish(const StatusSnapshot& s); // false: no page is served; publishing again is not needed

// ---- machine --------------------------------------------------------------
[[noreturn]] void pf_restart(); // the PC reset: the process ends with status 200
void pf_idle();                 // once per main-loop pass; waits a few ms at most
bool pf_stop_requested();       // SIGTERM/SIGINT/SIGHUP (or the test) asked for an end
