// The input is \FLEXNET\meridan.ini. read_config must accept it with a
// configuration that the rest of the station can rely on, or refuse it with
// one message; either way the texts it stored go back to the heap at reset.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/config.h"
#include "core/station.h"
#include "fuzz/fuzz_support.h"
#include "platform/fake/fake_platform.h"

namespace {

using fuzz::require;

bool has_lower_case(const char* text) {
    return std::any_of(text, text + std::strlen(text), [](char c) { return c >= 'a' && c <= 'z'; });
}

void check_accepted() {
    require(MyCall != nullptr && MyPwd != nullptr && SecretCall != nullptr, "the required keys have values");
    for (const char* call : {MyCall, SecretCall, Node1Call, Node2Call, BoxUserCall, conn_box[0], conn_box[1]})
        require(call == nullptr || std::strlen(call) <= 9, "a call sign has at most 9 characters");
    for (const char* password : {MyPwd, conn_password[0], conn_password[1]})
        require(password == nullptr || std::strlen(password) >= 12, "a password has at least 12 characters");
    for (const char* text : {MyCall, MyPwd, SecretCall, Node1Call, Node2Call, BoxUserCall, conn_box[0], conn_box[1],
                             conn_path[0], conn_path[1], conn_password[0], conn_password[1], gate[0], gate[1]})
        require(text == nullptr || !has_lower_case(text), "text values are stored in upper case");
    require(box_path_count <= 2 && gate_count <= 2, "at most two box paths and two gateways");
    require(box_path_count == 0 || (BoxUserCall != nullptr && conn_box[0] != nullptr && conn_password[0] != nullptr),
            "box path 1 is counted only with its user call, box and password");
    require(box_path_count < 2 || (conn_box[1] != nullptr && conn_password[1] != nullptr),
            "box path 2 is counted only with its box and password");
    require(gate_count == 0 || gate[0] != nullptr, "gateway 1 is counted only when given");
    require(gate_count < 2 || gate[1] != nullptr, "gateway 2 is counted only when given");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::fresh_station();
    fuzz::write_file("\\FLEXNET\\meridan.ini", std::string(reinterpret_cast<const char*>(data), size));

    const uint8_t result = read_config();
    if (result == 0) check_accepted();

    // The opening line, and on a refusal exactly one message behind it.
    const std::string screen = fake::take_console();
    const auto lines = std::count(screen.begin(), screen.end(), '\n');
    require(lines == (result == 0 ? 1 : 2), "one screen message for a refused file, none for an accepted one");

    station_reset();
    require(fake::held_memory() == 0, "reset gives every stored value back to the heap");
    return 0;
}
