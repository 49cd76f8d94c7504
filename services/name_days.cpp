// Czech name days: today with tomorrow and the day after, the name of a
// date, the date of a name; and the calendar tables the other units share.
#include "services/name_days.h"

#include <climits>
#include <cstdio>

#include "base/clock.h"
#include "base/text.h"
#include "tnc/tnc_io.h"

const char* const day_names[7] = {
    "nedele", "pondeli", "utery", "streda", "ctvrtek", "patek", "sobota",
};

const char* const month_names[13] = {
    nullptr,    "ledna", "unora", "brezna", "dubna",     "kvetna",   "cervna",
    "cervence", "srpna", "zari",  "rijna",  "listopadu", "prosince",
};

const uint8_t days_in_month[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

constexpr const char* statni_svatek = "Statni svatek"; // four days share it
constexpr const char* no_day = "";                     // slots past a month's end

} // namespace

const char* const name_days[12][31] = {
    // January
    {
        "Novy rok",  "Karina",    "Radmila",   "Diana",     "Dalimil",  "Tri kralove", "Vilma",  "Cestmir",
        "Vladan",    "Bretislav", "Bohdana",   "Pravoslav", "Edita",    "Radovan",     "Alice",  "Ctirad",
        "Drahoslav", "Vladislav", "Doubravka", "Ilona",     "Bela",     "Slavomir",    "Zdenek", "Milena",
        "Milos",     "Zora",      "Ingrid",    "Otylie",    "Zdislava", "Robin",       "Marika",
    },
    // February
    {
        "Hynek",     "Nela",   "Blazej",   "Jarmila", "Dobromila", "Vanda",    "Veronika",  "Milada",
        "Apolena",   "Mojmir", "Bozena",   "Slavena", "Venceslav", "Valentyn", "Jirina",    "Ljuba",
        "Miloslava", "Gizela", "Patrik",   "Oldrich", "Lenka",     "Petr",     "Svatopluk", "Matej",
        "Liliana",   "Dora",   "Alexandr", "Lumir",   "Horymir",   no_day,     no_day,
    },
    // March
    {
        "Bedrich",   "Anezka",   "Kamil",  "Stela",    "Kazimir", "Miroslav", "Tomas", "Gabriela",
        "Frantiska", "Viktorie", "Andela", "Rehor",    "Ruzena",  "Rut",      "Ida",   "Elena",
        "Vlastimil", "Eduard",   "Josef",  "Svetlana", "Radek",   "Leona",    "Ivona", "Gabriel",
        "Marian",    "Emanuel",  "Dita",   "Sona",     "Tatana",  "Arnost",   "Kvido",
    },
    // April
    {
        "Hugo",   "Erika",   "Richard",   "Ivana",      "Miroslava", "Vendula",   "Herman",    "Ema",
        "Dusan",  "Darja",   "Izabela",   "Julius",     "Ales",      "Vincenc",   "Anastazie", "Irena",
        "Rudolf", "Valerie", "Rostislav", "Marcela",    "Alexandra", "Evzenie",   "Vojtech",   "Jiri",
        "Marek",  "Oto",     "Jaroslav",  "Vlastislav", "Robert",    "Blahoslav", no_day,
    },
    // May
    {
        "Svatek prace", "Zikmund", "Alexej",   "Kvetoslav", "Klaudie", "Radoslav",  "Stanislav", statni_svatek,
        "Ctibor",       "Blazena", "Svatava",  "Pankrac",   "Servac",  "Bonifac",   "Zofie",     "Premysl",
        "Aneta",        "Natasa",  "Ivo",      "Zbysek",    "Monika",  "Emil",      "Vladimir",  "Jana",
        "Viola",        "Filip",   "Valdemar", "Vilem",     "Maxim",   "Ferdinand", "Kamila",
    },
    // June
    {
        "Laura",      "Jarmil",  "Tamara",   "Dalibor", "Dobroslav",    "Norbert", "Iveta",  "Medard",
        "Stanislava", "Gita",    "Bruno",    "Antonie", "Antonin",      "Roland",  "Vit",    "Zbynek",
        "Adolf",      "Milan",   "Leos",     "Kveta",   "Alois",        "Pavla",   "Zdenka", "Jan",
        "Ivan",       "Adriana", "Ladislav", "Lubomir", "Petr a Pavel", "Sarka",   no_day,
    },
    // July
    {
        "Jaroslava",  "Patricie",  "Radomir",  "Prokop", statni_svatek, statni_svatek, "Bohuslava", "Nora",
        "Drahoslava", "Libuse",    "Olga",     "Borek",  "Marketa",     "Karolina",    "Jindrich",  "Lubos",
        "Martina",    "Drahomira", "Cenek",    "Ilja",   "Vitezslav",   "Magdalena",   "Libor",     "Kristyna",
        "Jakub",      "Anna",      "Veroslav", "Viktor", "Marta",       "Borivoj",     "Ignac",
    },
    // August
    {
        "Oskar", "Gustav",   "Miluse", "Dominik",  "Kristian", "Oldriska", "Lada",    "Sobeslav",
        "Roman", "Vavrinec", "Zuzana", "Klara",    "Alena",    "Alan",     "Hana",    "Jachym",
        "Petra", "Helena",   "Ludvik", "Bernard",  "Johana",   "Bohuslav", "Sandra",  "Bartolomej",
        "Radim", "Ludek",    "Otakar", "Augustyn", "Evelina",  "Vladena",  "Pavlina",
    },
    // September
    {
        "Linda",   "Adela",   "Bronislav", "Jindriska", "Boris",  "Boleslav", "Regina", "Mariana",
        "Daniela", "Irma",    "Denisa",    "Marie",     "Lubor",  "Radka",    "Jolana", "Ludmila",
        "Nadezda", "Kristof", "Zita",      "Oleg",      "Matous", "Darina",   "Berta",  "Jaromir",
        "Zlata",   "Andrea",  "Jonas",     "Vaclav",    "Michal", "Jeronym",  no_day,
    },
    // October
    {
        "Igor",    "Galina", "Bohumil",  "Frantisek",   "Eliska",  "Hanus",  "Justyna",  "Vera",
        "Stefan",  "Marina", "Andrej",   "Marcel",      "Renata",  "Agata",  "Tereza",   "Havel",
        "Hedvika", "Lukas",  "Michaela", "Vendelin",    "Brigita", "Sabina", "Teodor",   "Nina",
        "Beata",   "Erik",   "Zoja",     statni_svatek, "Silvie",  "Tadeas", "Stepanka",
    },
    // November
    {
        "Felix",    "Pamatka zesnulych",
        "Hubert",   "Karel",
        "Miriam",   "Libena",
        "Saskie",   "Bohumir",
        "Bohdan",   "Evzen",
        "Martin",   "Benedikt",
        "Tibor",    "Sava",
        "Leopold",  "Otmar",
        "Mahulena", "Romana",
        "Alzbeta",  "Nikola",
        "Albert",   "Cecilie",
        "Klement",  "Emilie",
        "Katerina", "Artur",
        "Xenie",    "Rene",
        "Zina",     "Ondrej",
        no_day,
    },
    // December
    {
        "Iva",      "Blanka", "Svatoslav",  "Barbora",    "Jitka",
        "Mikulas",  "Ambroz", "Kvetoslava", "Vratislav",  "Julie",
        "Dana",     "Simona", "Lucie",      "Lydie",      "Radana",
        "Albina",   "Daniel", "Miloslav",   "Ester",      "Dagmar",
        "Natalie",  "Simon",  "Vlasta",     "Adam a Eva", "Bozi hod vanocni",
        "Stepan",   "Zaneta", "Bohumila",   "Judita",     "David",
        "Silvestr",
    },
};

namespace {

bool is_date(long day, long month) { return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month[month]; }

// February has 29 days in the table so that 29.2. can always be looked up;
// stepping through the real calendar needs the year's own length.
uint8_t month_length(uint8_t month, uint16_t year) {
    if (month == 2 && year % 4 != 0) return 28;
    return days_in_month[month];
}

void step_day(uint8_t& day, uint8_t& month, uint16_t year) {
    if (++day > month_length(month, year)) {
        day = 1;
        if (++month > 12) month = 1;
    }
}

// Whole strings equal with the ASCII letters folded, whatever the locale.
bool equal_ignoring_case(const char* a, const char* b) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

} // namespace

void name_day_command(const char* a) {
    if (no_argument(a) || a[1] == ' ') {
        name_day_today();
    } else if (a[1] >= '0' && a[1] <= '9') {
        name_day_by_date(a + 1);
    } else {
        name_day_by_name(a + 1);
    }
}

void name_day_today() {
    read_date_now();
    uint8_t day = date_now.day;
    uint8_t month = date_now.month;
    tnc_printf("Dnes (%s %d.%s) ma svatek %s,\r", day_names[date_now.weekday], day, month_names[month],
               name_days[month - 1][day - 1]);
    step_day(day, month, date_now.year);
    tnc_printf("zitra %s, ", name_days[month - 1][day - 1]);
    step_day(day, month, date_now.year);
    tnc_printf("pozitri %s\r", name_days[month - 1][day - 1]);
    tnc_drain();
}

void name_day_by_date(const char* text) {
    // A number that is not given stays 100; one that is no date of the
    // table, however large, is answered as read.
    constexpr NumberField any_number[] = {{LONG_MIN, LONG_MAX}, {LONG_MIN, LONG_MAX}};
    long v[2] = {100, 100};
    scan_numbers(text, "%i.%i.", any_number, v);
    if (is_date(v[0], v[1])) {
        const int day = static_cast<int>(v[0]);
        const int month = static_cast<int>(v[1]);
        tnc_printf("%i.%s ma svatek %s\r", day, month_names[month], name_days[month - 1][day - 1]);
    } else {
        tnc_printf("Datum %li.%li. neexistuje\r", v[0], v[1]);
    }
    tnc_drain();
}

void name_day_by_name(const char* text) {
    for (uint8_t month = 1; month <= 12; ++month) {
        for (uint8_t day = 1; day <= days_in_month[month]; ++day) {
            const char* name = name_days[month - 1][day - 1];
            if (equal_ignoring_case(text, name)) {
                tnc_printf("%s ma svatek %i.%s\r", name, day, month_names[month]);
                tnc_drain();
                return;
            }
        }
    }
    tnc_printf("\"%s\" neni v kalendari\r", text);
    tnc_drain();
}
