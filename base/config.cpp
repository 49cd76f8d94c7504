// Reading the configuration file \FLEXNET\meridan.ini at start-up.
#include "base/config.h"

#include <cstring>

#include "base/console.h"
#include "base/memory.h"
#include "base/text.h"
#include "platform/platform.h"

// Start values: config_reset.
char* MyCall;
char* MyPwd;
char* SecretCall;
char* Node1Call;
char* Node2Call;
char* BoxUserCall;
char* conn_box[2];
char* conn_path[2];
char* conn_password[2];
char* gate[2];
char* sms_gate[3];
char* SmsPrefix;
int16_t CidloCOM;
int16_t HlidaniSouboru;

uint8_t box_path_count;
uint8_t gate_count;

char config_line[config_line_size];

namespace {

constexpr const char* config_path = "\\FLEXNET\\meridan.ini";

enum class Check { none, call_sign, password };

constexpr size_t call_sign_max = 9;
constexpr size_t password_min = 12;
constexpr int key_name_size = 16;

// The names are upper-cased in place as they are compared, so that messages
// quote a name in the form it has at that moment; `original` restores them.
struct TextKey {
    char name[key_name_size];
    const char* original;
    char** value;
    Check check;
};

struct NumberKey {
    char name[key_name_size];
    const char* original;
    int16_t* value;
};

TextKey text_keys[] = {
    {"MyCall", "MyCall", &MyCall, Check::call_sign},
    {"MyPwd", "MyPwd", &MyPwd, Check::password},
    {"SecretCall", "SecretCall", &SecretCall, Check::call_sign},
    {"Node1Call", "Node1Call", &Node1Call, Check::call_sign},
    {"Node2Call", "Node2Call", &Node2Call, Check::call_sign},
    {"BoxUserCall", "BoxUserCall", &BoxUserCall, Check::call_sign},
    {"Conn1Box", "Conn1Box", &conn_box[0], Check::call_sign},
    {"Conn1Path", "Conn1Path", &conn_path[0], Check::none},
    {"Conn1Password", "Conn1Password", &conn_password[0], Check::password},
    {"Conn2Box", "Conn2Box", &conn_box[1], Check::call_sign},
    {"Conn2Path", "Conn2Path", &conn_path[1], Check::none},
    {"Conn2Password", "Conn2Password", &conn_password[1], Check::password},
    {"Gate1", "Gate1", &gate[0], Check::none},
    {"Gate2", "Gate2", &gate[1], Check::none},
    {"SmsGate1", "SmsGate1", &sms_gate[0], Check::none},
    {"SmsGate2", "SmsGate2", &sms_gate[1], Check::none},
    {"SmsGate3", "SmsGate3", &sms_gate[2], Check::none},
    {"SmsPrefix", "SmsPrefix", &SmsPrefix, Check::none},
};

// Example domains: the real ones are those of the operators' e-mail-to-SMS
// services of the network's country. The prefix is the country code
// without the national number's leading 0, which follows it.
const char* const default_sms_gates[3] = {
    "sms.operator-e.example",
    "sms.operator-p.example",
    "sms.operator-o.example",
};
constexpr const char* default_sms_prefix = "+42";

NumberKey number_keys[] = {
    {"CidloCOM", "CidloCOM", &CidloCOM},
    {"HlidaniSouboru", "HlidaniSouboru", &HlidaniSouboru},
};

// The first keys of the table must be given; the call-sign and password
// tests run in the table's order.
constexpr size_t required_key_count = 3;

void message(const char* before, const char* quoted, const char* after) {
    console_print(before);
    console_print(quoted);
    console_print(after);
}

// The line starts with exactly `name`, followed by a space or its end.
bool line_names(char* name, const char* line) {
    upper_case(name);
    return word_matches(name, line);
}

// The value: the rest of the line behind the first word and its spaces.
const char* value_of(const char* line) {
    const char* p = line;
    while (static_cast<unsigned char>(*p) > 0x20 && static_cast<unsigned char>(*p) < 0x80) ++p;
    while (*p == ' ') ++p;
    return p;
}

// A repeated password line would show the password on the screen (and in
// the station's log): such a line is quoted by its key only.
void report_repeated(const char* line, const char* secret_key) {
    message("- parametr \"", secret_key != nullptr ? secret_key : line, "\" je v ini souboru podruhe\n");
}

// One entry line (upper case already); false after a reported error.
bool take_entry(const char* line) {
    const char* value = value_of(line);
    if (*value == '\0') {
        message("- hodnota parametru \"", line, "\" v ini souboru chybi\n");
        return false;
    }
    for (TextKey& key : text_keys) {
        if (!line_names(key.name, line)) continue;
        if (*key.value != nullptr) {
            report_repeated(line, key.check == Check::password ? key.name : nullptr);
            return false;
        }
        *key.value = heap_strdup(value);
        if (*key.value == nullptr) {
            message("- neni volna pamet pro parametr \"", key.name, "\"\n");
            return false;
        }
        return true;
    }
    for (NumberKey& key : number_keys) {
        if (!line_names(key.name, line)) continue;
        if (*key.value != 0) {
            report_repeated(line, nullptr);
            return false;
        }
        uint16_t number = 0;
        if (std::sscanf(value, "%hX", &number) == 1) *key.value = static_cast<int16_t>(number);
        return true;
    }
    message("- neznamy parametr \"", line, "\" v ini souboru\n");
    return false;
}

bool read_entries(int handle) {
    while (!pf_file_eof(handle)) {
        get_file_line(handle, config_line, config_line_size);
        if (config_line[0] == '\0' || config_line[0] == ';') continue;
        upper_case(config_line);
        if (!take_entry(config_line)) return false;
    }
    return true;
}

bool check_values() {
    for (size_t i = 0; i < required_key_count; ++i) {
        if (*text_keys[i].value == nullptr) {
            message("- parametr \"", text_keys[i].name, "\" chybi\n");
            return false;
        }
    }
    for (const TextKey& key : text_keys) {
        if (key.check == Check::call_sign && *key.value != nullptr && std::strlen(*key.value) > call_sign_max) {
            message("- chybna volacka \"", key.name, "\"\n");
            return false;
        }
    }
    for (const TextKey& key : text_keys) {
        if (key.check == Check::password && *key.value != nullptr && std::strlen(*key.value) < password_min) {
            message("- heslo \"", key.name, "\" musi mit alespon 12 znaku\n");
            return false;
        }
    }
    return true;
}

void derive_counts() {
    box_path_count = 0;
    if (BoxUserCall != nullptr && conn_box[0] != nullptr && conn_password[0] != nullptr) {
        box_path_count = 1;
        if (conn_box[1] != nullptr && conn_password[1] != nullptr) box_path_count = 2;
    }
    gate_count = 0;
    if (gate[0] != nullptr) {
        gate_count = 1;
        if (gate[1] != nullptr) gate_count = 2;
    }
}

} // namespace

const char* sms_gate_domain(int op) { return sms_gate[op] != nullptr ? sms_gate[op] : default_sms_gates[op]; }

const char* sms_number_prefix() { return SmsPrefix != nullptr ? SmsPrefix : default_sms_prefix; }

void get_file_line(int handle, char* buf, int size) {
    int length = 0;
    for (int c = pf_file_getc(handle); c != -1 && c != '\n'; c = pf_file_getc(handle)) {
        if (length < size - 1) buf[length++] = static_cast<char>(c);
    }
    buf[length] = '\0';
}

uint8_t read_config() {
    message("- otviram konfiguracni soubor ", config_path, "\n");
    const int handle = pf_file_open(config_path, PfOpenMode::read_text);
    if (handle < 0) {
        console_print("- konfiguracni soubor nenalezen\n");
        return 0xFF;
    }
    const bool entries_read = read_entries(handle);
    pf_file_close(handle);
    if (!entries_read || !check_values()) return 0xFF;
    derive_counts();
    return 0;
}

void config_reset() {
    for (TextKey& key : text_keys) {
        std::strcpy(key.name, key.original);
        if (*key.value != nullptr) heap_free(*key.value);
        *key.value = nullptr;
    }
    for (NumberKey& key : number_keys) {
        std::strcpy(key.name, key.original);
        *key.value = 0;
    }
    box_path_count = 0;
    gate_count = 0;
    config_line[0] = '\0';
}
