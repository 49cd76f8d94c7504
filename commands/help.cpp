// The help pages: the station's user manual, one page per topic and a
// general page, each with a continuation that only a sysop sees.
#include "commands/help.h"

#include "base/config.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

namespace {

template <size_t N, size_t M>
constexpr HelpPage page(const char* const (&lines)[N], const char* const (&sysop_lines)[M]) {
    return {lines, N, sysop_lines, M};
}

template <size_t N>
constexpr HelpPage page(const char* const (&lines)[N]) {
    return {lines, N, nullptr, 0};
}

// The example recipients of the mail queue and address book pages: an
// internet address through the gateway and a mobile number for the SMS gateway.
constexpr const char* gateway_examples =
    "  (pro internet \"@\" napr. @user@example.org, pro mobil \"@%\" napr. @%0603123456)";

// general page: no topic, or a topic not in the table
const char* const general_lines[] = {
    "umi, kann, can:",
    "- jmeniny, Namenstage, name days - \"Help SVatek\"",
    "- kalendar, Kalender, year book - \"Help KALendar\"",
    "- kalkulator, Rechner, Calculator \"Help CALculator\"",
    "- hru logik, Logik-Spiel, Logic game - \"Help LOgik\"",
    "- hru trefa, Treffer-Spiel, Number game - \"Help TREfa\"",
    "- venkovni teplota, Aussentemperatur, outdoor temperature - \"Help TEPlota\"",
    "- upominat - \"Help BUDik\"",
    "- vzkazy, Nachrichte, messages - \"Help Talk\"",
    "- informace, Informationen, info - \"Help INFo\"",
    "",
    "- konec, Ende, end - \"Quit\"",
};
const char* const general_sysop_lines[] = {
    "- sysop prikazy - \"Help SYSop\"",
};

// name days (sv, svatek)
const char* const name_days_lines[] = {
    "hleda jmeniny, sucht Namenstage, search name days:",
    "- k dnesku, fur heute, for today - \"SVatek\"",
    "- dle data, nach Datum, by date - napr., z.B., f.a. \"SVatek 4.3.\"",
    "- dle jmena, nach Name, by name - napr., z.B., f.a. \"SVatek Ivo\"",
};
constexpr HelpPage name_days_page = page(name_days_lines);

// calendar (kal, kalendar)
const char* const calendar_lines[] = {
    "hleda v kalendari, rechnet mit Kalender, calculate in calendar:",
    "- datum a cas, Datum und Zeit jetzt, date and time now -",
    "  \"KALendar\", \"KALendar CIsla\"",
    "- pocet dni od data k dnesku, Anzahl der Tage ab Datum bis heute, number of",
    "  days from date to today - napr., z.B., f.a. \"KALendar STari 5.3.1931\"",
    "- pocet dni mezi 2 daty, Anzahl der Tage zwischen 2 Daten, number of days",
    "  between 2 dates - napr., z.B., f.a. \"KALendar ROZdil 5.3.1931 1.12.2000\"",
    "- den v tydnu k datu (Po, Ut,... Ne), Tag in der Woche (Mo, Di, Mi,... So),",
    "  day of week (Mon, Tue,... Sun) - napr., z.B., f.a. \"KALendar Den 17.4.1998\"",
    "- cas behu programu, Programm-Laufzeit,",
    "  program worktime - \"KALendar CASOvani\"",
};
const char* const calendar_sysop_lines[] = {
    "- nastaveni systemoveho casu - napr. \"KALendar NAStav 25.9.2000 12:35:50\"",
};
constexpr HelpPage calendar_page = page(calendar_lines, calendar_sysop_lines);

// logik game (lo, logik)
const char* const logik_lines[] = {
    "hraje hru logik, spielt Logik-Spiel, plays Logic game:",
    "- spusteni nove hry, neue Spiel, new game - \"LOgik\"",
    "  (program voli 5 cislic 0 az 9, Programm wahlt 5 Nummers 0 bis 9,",
    "   program choose random numbers 0 to 9)",
    "- dalsi tah, weiter, next - napr., z.B., f.a. \"LOgik 4 7 7 3 1\"",
    "  (uzivatel hada pet cislic, za kazdou je ohodnocovan",
    "   '.'=neni vubec, '?'=je v jinem sloupci, '!'=je v tomto sloupci,",
    "   Benutzer glaubt 5 Zahl und ist bewertet",
    "   '.'=nie, '?'=andere Spalte, '!'=Ja, diese spalte,",
    "   user try numbers and program answers",
    "   '.'=nowhere, '?'=another column, '!'=yes, this column)",
};
const char* const logik_sysop_lines[] = {
    "- prozrazeni vysledku - \"LOgik UKaz\"",
};
constexpr HelpPage logik_page = page(logik_lines, logik_sysop_lines);

// trefa game (tre, trefa)
const char* const trefa_lines[] = {
    "hraje hru trefa, spielt Treffer-Spiel, plays number game:",
    "- spusteni nove hry, neue Spiel, new game - \"TREfa\"",
    "  (program zvoli cislo 0 az 999, Programm wahlt Nummer 0 bis 999,",
    "   program choose the number 0 to 999)",
    "- dalsi tah, weiter, next - napr., z.B., f.a. \"TREfa 826\"",
    "  (uzivatel cislo hada a je ohodnocovan '(moc) velke', '(moc) male',",
    "   Benutzer glaubt Zahl und ist bewertet",
    "   '(moc) velke cislo'=(sehr) grosse, '(moc) male cislo'=(sehr) kleine,",
    "   user try number and program answers",
    "   '(moc) velke cislo'=(very) big, '(moc) male cislo'=(very) little)",
};
const char* const trefa_sysop_lines[] = {
    "- prozrazeni vysledku - \"TREfa UKaz\"",
};
constexpr HelpPage trefa_page = page(trefa_lines, trefa_sysop_lines);

// daily alarm (bud, budik)
const char* const alarm_lines[] = {
    "upomina denne v dany cas:",
    "- nastaveny budik - \"BUDik\"",
    "- zadani casu a vzkazu - napr. \"BUDik 19 30 Zacinaji zpravy v TV\"",
    "  (program se denne v dany cas na uzivatele pripoji a opise vzkaz)",
    "- zruseni - \"BUDik Zrus\"",
};
const char* const alarm_sysop_lines[] = {
    "- zruseni ciziho budiku - napr. \"BUDik Zrus CZ1XXX\"",
};
constexpr HelpPage alarm_page = page(alarm_lines, alarm_sysop_lines);

// talk messages (t, talk)
const char* const talk_lines[] = {
    "predava vzkazy, ubermittelt Nachrichte, leaves messages:",
    "- uschovane vzkazy (a jejich ID), warteten Nachrichten (mit ID),",
    "  messages (with ID's) - \"Talk\"",
    "- zadani vzkazu - napr. \"Talk CZ1XXX Vecer tu nejsem\"",
    "  (pokud neni adresat pripojen, vzkaz je uschovan v pameti)",
    "  neue Nachricht - z.B. \"Talk DFD912 Ich grusse Dich\"",
    "  (wenn ist er nicht connected, die Nachricht wird in Speicher warten)",
    "  new message - f.a. \"Talk GBW542 How are you?\"",
    "  (if he is not connected, the message wait in memory)",
    "- zruseni, Storno, Cancel - napr., z.B., f.a. \"Talk Zrus 482\"",
    "  (nutno zadat spravne ID vzkazu, notig richtige ID schreiben,",
    "   necessary right ID to write)",
    "- opakovani, wiederholen,",
    "  repeat - napr., z.B., f.a. \"Echo //n Hello!\"",
};
constexpr HelpPage talk_page = page(talk_lines);

// information (inf, info)
const char* const info_lines[] = {
    "informuje o, informiert uber, notify about:",
    "- autorovi programu, Programmautor, autor - \"AUtor\"",
    "- vypisu uzivatelu, Benutzer jetzt, users now - \"Users\"",
    "- zbyvajici volne pameti, Freispeicher, free memory - \"MEMory\"",
    "- planovanem konci programu, Planschluss des Programms,",
    "  plan end of program - \"UKonceni\"",
};
const char* const info_sysop_lines[] = {
    "- zadani ci zruseni ukonceni programu - napr. \"UKonceni 5 125\"",
    "  (za kolik minut s jakym navratovym kodem pro DOS,",
    "   30000 min = nekoncit, kod 200 = na konci i reset PC)",
};
constexpr HelpPage info_page = page(info_lines, info_sysop_lines);

// temperature (tep, teplota)
const char* const temperature_lines[] = {
    "meri venkovni teplotu, misst Aussentemp., measure outdoor temperature:",
    "- aktualni max min, jetzte hochste niederste, now max min - \"TEPlota\"",
    "  (hodnoty min a max jsou vzdy zapomenuty o pulnoci,",
    "   Die hochste und niederste sind von letzte mitternacht,",
    "   values of max and min are from last midnight)",
    "- doplneni o interni pocet cyklu cidla - \"TEPlota ?\"",
    "- simulace teploty pri zadani poctu cyklu cidla - napr. \"TEPlota ! 12630\"",
};
const char* const temperature_sysop_lines[] = {
    "- nastaveni max a min teploty - napr.\"TEPlota & 12630 10:12 8952 3:51\"",
    "- (max pocet cyklu, cas, min pocet cyklu, cas)",
};
constexpr HelpPage temperature_page = page(temperature_lines, temperature_sysop_lines);

// sysop commands (sys, sysop)
const char* const sysop_commands_lines[] = {
    "sysop prikazy:",
};
const char* const sysop_commands_sysop_lines[] = {
    "- zalohuje promenne a fronty do souboru - \"ULozeni_dat\"",
    "- diskove sluzby - \"Help DISk\"",
    "- databaze uzivanych adres, definice prani - \"Help ADResy\"",
    "- poslani prikazu jako mailu - \"Help POSli_mail\"",
    "- periodicke posilani prikazu jako mailu - \"Help UDalosti\"",
    "- parametry konektu na box - \"Box\", zmena - napr. \"Box 0 0 3 50 30\"",
    "  (Akt. box, akt. brana, pokusu, vterin 1 pokus, opakovat za minut)",
};
constexpr HelpPage sysop_commands_page = page(sysop_commands_lines, sysop_commands_sysop_lines);

// scheduled events (ud, udalosti)
const char* const events_lines[] = {
    "zpracuje naplanovane udalosti (posilani prikazu jako mailu):",
};
const char* const events_sysop_lines[] = {
    "- vypis (s vsemi ID) - \"UDalosti\"",
    "- zadani - napr. \"UDalosti 19 30 CZ1ZZZ Teplota\"",
    "  (v dany cas program posle mail zadaneho prikazu)",
    "- zruseni (nutno znat ID) - napr. \"UDalosti Zrus 432\"",
};
constexpr HelpPage events_page = page(events_lines, events_sysop_lines);

// mail queue (pos, posli_mail)
const char* const mail_queue_lines[] = {
    "odesle vysledek prikazu mailem:",
};
const char* const mail_queue_sysop_lines[] = {
    "- vypis fronty (s ID) a stav konektu - \"POSli_mail\"",
    "- zadani - napr. \"POSli_mail CZ1ZZZ Svatek Petr\"",
    "- zadani vsem adresam - napr. \"POSli_mail ALL Teplota\"",
    gateway_examples,
    "- zruseni (nutno znat ID) - napr. \"POSli_mail Zrus 2913\"",
    "- zmena zbyvajicich pokusu a odlozeni dalsich pokusu o cas",
    "  (odloz. 30000 = nepripojovat) - napr. \"POSli_mail NAStav 0 14\"",
};
constexpr HelpPage mail_queue_page = page(mail_queue_lines, mail_queue_sysop_lines);

// address book (adr, adresy)
const char* const address_book_lines[] = {
    "uchovava adresy, svatky a narozeniny uzivatelu a posila gratulaci:",
};
const char* const address_book_sysop_lines[] = {
    "- vypis adres se svatky, narozeninami a poctem pouziti adresy - \"ADResy\"",
    "- nova adresa - napr. \"ADResy NOva CZ1XXX 4.11. 9.5.\"",
    "  (prvni datum svatek, druhe narozeniny, jinak datum nahrazovat 0.0.)",
    gateway_examples,
    "- zmena adresy (poradi stara nova) - napr. \"ADResy JIna CZ1XXX CZ1YYY\"",
    "- nastaveni casu kontroly gratulaci - napr. \"ADResy NAStav 6:30\"",
    "  (rozesle gratulace k svatkum a narozeninam, kdo ten den ma)",
};
constexpr HelpPage address_book_page = page(address_book_lines, address_book_sysop_lines);

// disk services (dis, disk)
const char* const disk_lines[] = {
    "diskove sluzby:",
};
const char* const disk_sysop_lines[] = {
    "- zalozeni adresare - \"ZALoz_adresar C:\\TEMP\"",
    "- vypis adresare - \"VYListuj_adresar C:\\FLEXNET\\*.fpr\"",
    "- kopie mezi disky - \"OKOPirovani_souboru C:\\pom.txt A:\\pom.txt\" (z do)",
};
constexpr HelpPage disk_page = page(disk_lines, disk_sysop_lines);

// calculator (cal, calculator)
const char* const calculator_lines[] = {
    " pocita:",
    "- vypocet, rechnen, calculate \"CALculator 3+4*|-3|/(1+sin(45)^2)\"",
    "- nova promenna, new varible \"CALculator myvar=4*(6+67/4)\"",
    "- nastaveni, Stand, setup \"CALculator\"",
    "- volba, Wahl, choice DEG-RAD-GRA",
    "  \"CALculator DEG\", \"CALculator RAD\", \"CALculator GRA\"",
    "- vsechny funkce, alle Funktionen, all functions \"Help Fce\"",
};
constexpr HelpPage calculator_page = page(calculator_lines);

// calculator functions (f, fce)
const char* const functions_lines[] = {
    " vsechny funkce, alle Funktionen, all functions:",
    "- 1.2+2=3.2  3.2-2=1.2  2*3.5=7  6/2=3  6\\3=0  7\\3=1  8\\3=2  |-3|=|3|=3",
    "  2^3=8  7^2=49  a~b=sqrt(a^2+b^2)  3~4=5  50%9=4.5  20%9=1.8  30%1=0.3",
    "",
    "- dol(2.56)=2  dol(-2.56)=-3  hor(2.56)=3  hor(-2.56)=-2  des(2.56)=0.56",
    "",
    "- sqrt(9)=3  exp(1)=2.71828  ln(2.71828)=1  exd(2)=100  log(100)=2",
    "",
    "- DEG: sin(90)=1  cos(0)=1  tg(45)=1  cotg(45)=1",
    "  RAD: arsin(0)=0  arcos(-1)=3.14159  artg(0)=0",
    "",
    "- DEG: rad(180)=3.14159  invrad(3.14159)=180",
    "  RAD: rad(3.14159)=3.14159  invrad(3.14159)=3.14159",
    "  RAD: rad(200)=3.14159  invrad(3.14159)=200",
    "",
    "- Uzivatelske promenne, user variables:",
    "  \"CALculator beta=2*(3+4)\" -> 1+beta/2=8",
    "  \"CALculator pi=3.14159\" -> 2+pi=5.14159",
};
constexpr HelpPage functions_page = page(functions_lines);

} // namespace

const HelpPage general_help_page = page(general_lines, general_sysop_lines);

const HelpTopic help_topics[15] = {
    {"sv", "svatek", &name_days_page}, {"kal", "kalendar", &calendar_page},     {"lo", "logik", &logik_page},
    {"tre", "trefa", &trefa_page},     {"bud", "budik", &alarm_page},           {"t", "talk", &talk_page},
    {"inf", "info", &info_page},       {"tep", "teplota", &temperature_page},   {"sys", "sysop", &sysop_commands_page},
    {"ud", "udalosti", &events_page},  {"pos", "posli_mail", &mail_queue_page}, {"adr", "adresy", &address_book_page},
    {"dis", "disk", &disk_page},       {"cal", "calculator", &calculator_page}, {"f", "fce", &functions_page},
};

namespace {

void send_lines(const char* const* lines, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        tnc_send_string(lines[i]);
        tnc_send_cr();
        tnc_drain();
    }
}

// The page of the topic word that starts text, or nullptr.
const HelpPage* topic_page(const char* text) {
    SubCommandText word;
    copy_with_lower_first_word(text, word);
    for (const HelpTopic& topic : help_topics) {
        if (matched_word_length(topic.full_word, topic.short_word, word) != 0) return topic.page;
    }
    return nullptr;
}

} // namespace

void show_help_page(const HelpPage& help_page) {
    send_lines(help_page.lines, help_page.line_count);
    if (caller_is_sysop()) {
        send_lines(help_page.sysop_lines, help_page.sysop_line_count);
    }
}

void help_command(const char* a) {
    // The page starts on the line of the station's call sign.
    tnc_send_string(MyCall);
    tnc_send_string(" ");
    const HelpPage* found = a[0] == ' ' ? topic_page(a + 1) : nullptr;
    show_help_page(found != nullptr ? *found : general_help_page);
}
