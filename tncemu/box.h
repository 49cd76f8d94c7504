// A packet mailbox on the radio side of the emulated TNC. The host reaches
// it by its call on any channel, through any node path. It sends a password
// challenge (its call, "> ", five positions of its password), checks the
// answer, shows the prompt "USER@BOXCALL>", takes mails with "s TARGET ..."
// (the text asked for by a line beginning "a ukonci pomoci", ended by a line
// "NNNN") and ends the link on "Q". It can be told to fail in each way a
// station's box dialogue must handle.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tncemu/tnc.h"

namespace tncemu {

class Box : public Peer, public Reachable {
public:
    struct Mail {
        std::string send_line; // "s TARGET WORD CALL", without its CR
        std::string body;      // the lines between the request and "NNNN", each ending in CR
    };

    // Mail numbers count from 1 on each link; 0 means never.
    struct Faults {
        bool no_challenge = false;          // takes the link and stays silent
        bool no_prompt_after_login = false; // a right answer, and then silence
        int refuse_mail = 0;                // shows the prompt instead of asking for the text
        int drop_link_at_mail = 0;          // the link is lost at the mail's send line
        int no_prompt_after_mail = 0;       // silence after the mail's end mark
        bool ignore_logout = false;         // "Q" is taken and the link stays, silent
    };

    // The box listens under call (upper case, without SSID) from now on.
    Box(Tnc& tnc, const std::string& call, std::string password);
    ~Box() override;
    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    void set_faults(const Faults& faults);
    void set_password(std::string password);
    // Positions (from 1) the next challenges ask for, instead of random ones.
    void set_challenge(const std::array<int, 5>& positions);
    // Called with each mail as it is stored.
    void on_mail(std::function<void(const Mail&)> sink);

    const std::vector<Mail>& mails() const;
    int logins() const;        // links that passed the password check
    int wrong_answers() const; // links that did not
    int logouts() const;       // "Q" commands taken after a login
    bool is_connected() const;
    int channel() const; // -1 when not connected

    Peer* accept_connect(Tnc& tnc, int channel) override;
    void received(std::string_view bytes) override;
    void disconnected() override;

private:
    enum class Stage { answer, command, text, silent };

    void line(const std::string& text);
    void check_answer(const std::string& answer);
    void command(const std::string& text);
    void end_of_text();
    void send(std::string_view bytes);
    void prompt();
    void drop_link();
    std::string expected_answer() const;

    Tnc& tnc_;
    std::string call_;
    std::string password_;
    Faults faults_;
    std::array<int, 5> fixed_positions_{};
    bool positions_fixed_ = false;
    std::array<int, 5> positions_{};
    unsigned seed_ = 1;
    std::function<void(const Mail&)> sink_;
    std::vector<Mail> mails_;
    int logins_ = 0;
    int wrong_answers_ = 0;
    int logouts_ = 0;

    int channel_ = -1;
    std::string user_; // the host's own call on the channel, without SSID
    Stage stage_ = Stage::silent;
    std::string pending_; // a line not yet ended by CR
    int mails_on_link_ = 0;
    Mail current_;
};

// A sink for Box::on_mail that writes each mail to a file of its own in dir,
// "mail-0001.txt" and on (numbers of files already there are skipped): the
// send line and the body, each CR as a line end. A mail that cannot be
// written is reported on stderr.
std::function<void(const Box::Mail&)> mail_directory(std::string dir);

} // namespace tncemu
