// The file group of the seam. Both back ends keep their drives in host
// directories, so they share these routines; they differ in how the drives
// are mapped, and each defines pf_file_write, pf_file_commit, pf_file_close
// and pf_file_rename itself, because the test back end makes those fail on
// request (the steps of a save that a full or failing disk can refuse).
#include "platform/dos/attributes.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/platform.h"

int pf_file_open(const char* dos_path, PfOpenMode mode) { return dos::file_open(dos_path, mode); }
int pf_file_getc(int handle) { return dos::file_getc(handle); }
bool pf_file_eof(int handle) { return dos::file_eof(handle); }
long pf_file_read(int handle, void* buf, size_t n) { return dos::file_read(handle, buf, n); }
bool pf_file_get_ftime(int handle, uint16_t* dos_date, uint16_t* dos_time) {
    return dos::file_get_ftime(handle, dos_date, dos_time);
}
bool pf_file_set_ftime(int handle, uint16_t dos_date, uint16_t dos_time) {
    return dos::file_set_ftime(handle, dos_date, dos_time);
}
bool pf_file_delete(const char* dos_path) { return dos::file_delete(dos_path); }
bool pf_make_directory(const char* dos_path) { return dos::make_directory(dos_path); }
bool pf_get_attributes(const char* dos_path, uint8_t* attributes) { return dos::get_attributes(dos_path, attributes); }
bool pf_set_attributes(const char* dos_path, uint8_t attributes) { return dos::set_attributes(dos_path, attributes); }
bool pf_find_first(const char* dos_mask, uint8_t search_attributes, PfFindData* found) {
    return dos::find_first(dos_mask, search_attributes, found);
}
bool pf_find_next(PfFindData* found) { return dos::find_next(found); }
