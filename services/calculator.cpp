// The "calculator" command. Alone it lists the angle unit and the
// variables; "deg", "rad" or "gra" set the unit; any other text is
// evaluated, and the compacted text is echoed with its value.
#include "services/calculator.h"

#include <cstdio>
#include <cstring>

#include "commands/sub_commands.h"
#include "services/calc_evaluator.h"
#include "tnc/tnc_io.h"

namespace {

// By AngleMode.
constexpr const char* angle_names[angle_mode_count] = {"Stupne, DEG, degrees\r", "Radiany, RAD, radians\r",
                                                       "Grady, GRA, grads\r"};

void list_variables() {
    show_angle_mode();
    tnc_send_string("Promenne, variables: ");
    tnc_printf("%s=%G", calc_variables->name, calc_variables->value);
    for (const Variable* v = calc_variables->next; v != nullptr; v = v->next) tnc_printf(", %s=%G", v->name, v->value);
    tnc_send_cr();
    tnc_drain();
}

// "text = value" and LF in one send of at most 255 characters: an
// expression too long for it is cut and ends in "...", so that the value
// and the line end always go out whole.
void send_result(const char* text, double value) {
    char tail[32];
    const int tail_length = std::snprintf(tail, sizeof tail, " = %G\n", value);
    constexpr int line_max = 255;
    const int room = line_max - tail_length;
    if (static_cast<int>(std::strlen(text)) <= room)
        tnc_printf("%s%s", text, tail);
    else
        tnc_printf("%.*s...%s", room - 3, text, tail);
}

template <AngleMode mode>
void set_angle_mode(char*) {
    calc_set_angle_mode(mode);
    show_angle_mode();
}

constexpr SubCommand angle_words[] = {
    {"deg", nullptr, set_angle_mode<AngleMode::degrees>},
    {"rad", nullptr, set_angle_mode<AngleMode::radians>},
    {"gra", nullptr, set_angle_mode<AngleMode::grads>},
};

} // namespace

void show_angle_mode() {
    tnc_send_string("Obloukova mira, DEG-RAD-GRA: ");
    const auto mode = static_cast<int16_t>(angle_mode);
    if (mode >= 0 && mode < angle_mode_count) tnc_send_string(angle_names[mode]);
    tnc_drain();
}

void calculator_command(const char* a) {
    if (a[0] != ' ') {
        list_variables();
        return;
    }
    // The evaluator compacts its text in place: the copy of the rest of the line.
    SubCommandText text;
    if (run_sub_command(angle_words, a + 1, text)) return;
    const double value = calc_evaluate(text);
    if (calc_error == nullptr)
        send_result(text, value);
    else
        tnc_printf("%i.char: %s\n", calc_error_pos, calc_error);
    tnc_drain();
}
