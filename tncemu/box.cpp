// The emulated mailbox: one link at a time, a line-by-line dialogue.
#include "tncemu/box.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tncemu/call_words.h"

namespace tncemu {
namespace {

constexpr size_t max_line = 4096; // longer lines are cut
constexpr const char* text_request = "a ukonci pomoci NNNN nebo /EX\r\n";

// The first word of a line, lower case letters as upper.
std::string first_word(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    const size_t end = text.find(' ', start);
    return upper(text.substr(start, end == std::string_view::npos ? end : end - start));
}

} // namespace

Box::Box(Tnc& tnc, const std::string& call, std::string password)
    : tnc_(tnc), call_(upper(call)), password_(std::move(password)) {
    tnc_.add_reachable(call_, this);
}

Box::~Box() {
    tnc_.remove_reachable(call_);
    drop_link();
}

void Box::set_faults(const Faults& faults) { faults_ = faults; }

void Box::set_password(std::string password) { password_ = std::move(password); }

void Box::set_challenge(const std::array<int, 5>& positions) {
    fixed_positions_ = positions;
    positions_fixed_ = true;
}

void Box::on_mail(std::function<void(const Mail&)> sink) { sink_ = std::move(sink); }

const std::vector<Box::Mail>& Box::mails() const { return mails_; }

int Box::logins() const { return logins_; }

int Box::wrong_answers() const { return wrong_answers_; }

int Box::logouts() const { return logouts_; }

bool Box::is_connected() const { return channel_ >= 0; }

int Box::channel() const { return channel_; }

Peer* Box::accept_connect(Tnc& tnc, int channel) {
    if (&tnc != &tnc_ || is_connected()) return nullptr;
    channel_ = channel;
    const std::string mine = tnc_.my_call(channel);
    user_ = mine.substr(0, mine.find('-'));
    pending_.clear();
    mails_on_link_ = 0;
    if (faults_.no_challenge) {
        stage_ = Stage::silent;
        return this;
    }
    // Positions from 1 to the password's length, from a small generator of
    // the box's own so that runs repeat.
    for (int i = 0; i < 5; ++i) {
        seed_ = seed_ * 1103515245u + 12345u;
        const int size = password_.empty() ? 1 : static_cast<int>(password_.size());
        positions_[i] = positions_fixed_ ? fixed_positions_[i] : static_cast<int>((seed_ >> 16) % size) + 1;
    }
    std::string challenge = call_ + "> ";
    for (int i = 0; i < 5; ++i) challenge += (i ? " " : "") + std::to_string(positions_[i]);
    send(challenge + "\r\n");
    stage_ = Stage::answer;
    return this;
}

void Box::received(std::string_view bytes) {
    for (char c : bytes) {
        if (!is_connected()) return; // the dialogue ended the link
        if (c == '\n') continue;
        if (c != '\r') {
            if (pending_.size() < max_line) pending_.push_back(c);
            continue;
        }
        std::string text;
        text.swap(pending_);
        line(text);
    }
}

void Box::disconnected() {
    channel_ = -1;
    stage_ = Stage::silent;
}

void Box::line(const std::string& text) {
    switch (stage_) {
    case Stage::answer: check_answer(text); break;
    case Stage::command: command(text); break;
    case Stage::text:
        if (text == "NNNN")
            end_of_text();
        else
            current_.body += text + "\r";
        break;
    case Stage::silent: break;
    }
}

// The characters asked for, as the station keeps its passwords: in upper
// case.
std::string Box::expected_answer() const {
    std::string expected;
    for (int p : positions_) {
        if (p >= 1 && p <= static_cast<int>(password_.size())) expected.push_back(upper(password_[p - 1]));
    }
    return expected;
}

// The answer carries the five characters somewhere among digits of padding.
void Box::check_answer(const std::string& answer) {
    if (upper(answer).find(expected_answer()) == std::string::npos) {
        ++wrong_answers_;
        send("Chybne heslo\r\n");
        drop_link();
        return;
    }
    ++logins_;
    if (faults_.no_prompt_after_login) {
        stage_ = Stage::silent;
        return;
    }
    stage_ = Stage::command;
    prompt();
}

void Box::command(const std::string& text) {
    const std::string word = first_word(text);
    if (word == "Q") {
        ++logouts_;
        if (faults_.ignore_logout) {
            stage_ = Stage::silent;
            return;
        }
        send("\r\n73\r\n");
        drop_link();
        return;
    }
    if (word != "S") {
        send("\r\n?\r\n");
        prompt();
        return;
    }
    ++mails_on_link_;
    if (mails_on_link_ == faults_.drop_link_at_mail) {
        drop_link();
        return;
    }
    if (mails_on_link_ == faults_.refuse_mail) {
        send("\r\n");
        prompt();
        return;
    }
    current_ = Mail{text, ""};
    stage_ = Stage::text;
    send("\r\n");
    send(text_request);
}

void Box::end_of_text() {
    mails_.push_back(current_);
    if (sink_) sink_(current_);
    if (mails_on_link_ == faults_.no_prompt_after_mail) {
        stage_ = Stage::silent;
        return;
    }
    stage_ = Stage::command;
    prompt();
}

void Box::send(std::string_view bytes) {
    if (is_connected()) tnc_.peer_send(channel_, bytes);
}

// The prompt is not ended by a line end: the user's command follows it.
void Box::prompt() { send(user_ + "@" + call_ + ">"); }

void Box::drop_link() {
    if (!is_connected()) return;
    const int ch = channel_;
    channel_ = -1;
    stage_ = Stage::silent;
    tnc_.peer_disconnect(ch);
}

std::function<void(const Box::Mail&)> mail_directory(std::string dir) {
    return [dir = std::move(dir), number = 0](const Box::Mail& mail) mutable {
        std::string text = mail.send_line + "\n" + mail.body;
        for (char& c : text)
            if (c == '\r') c = '\n';
        std::FILE* file = nullptr;
        std::string path;
        // "x": never over a file of an earlier run.
        while (file == nullptr && number < 100000) {
            char name[32];
            std::snprintf(name, sizeof name, "/mail-%04d.txt", ++number);
            path = dir + name;
            file = std::fopen(path.c_str(), "wx");
            if (file == nullptr && errno != EEXIST) break;
        }
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fclose(std::exchange(file, nullptr)) != 0) {
            std::fprintf(stderr, "tncemu: box: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            if (file != nullptr) std::fclose(file);
        }
    };
}

} // namespace tncemu
