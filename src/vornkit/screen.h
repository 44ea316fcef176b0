// The terminal side of the player: text pieces as escape codes (or plain text), key waits
// and the typewriter when someone is at the keyboard, and a plain copy of all of it for
// the transcript.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "player/text.h"

namespace play {

struct ScreenOptions {
    bool escapes = false;      // colours, dim markers, clearing: a terminal that wants them
    bool trueColour = false;   // 24-bit colour codes
    bool interactive = false;  // someone reads and presses keys
    bool delay = false;        // typewriter effect
};

class Screen {
public:
    Screen(std::FILE* out, std::FILE* in, const ScreenOptions& o);
    ~Screen();

    void show(const std::vector<Piece>& pieces);
    void newline();
    // "[name args]" on a line of its own, dimmed; `answer` after it when there is one.
    void call(const std::string& text);
    // Reads one line typed at the terminal, after showing `prompt`; false at the end of input.
    bool ask(const std::string& prompt, std::string* line);
    // A menu for the keyboard: its lines, numbered from 0. Like the prompt, it is no part
    // of what the game shows, so the transcript leaves it out.
    void menu(const std::vector<std::vector<Piece>>& choices);
    // Brings the terminal back to its plain state at the end.
    void finish();

    // Everything shown, without escape codes, with "| " before each line, and the answers
    // ("> " lines) and notes ("! " lines) between them.
    std::string transcript() const;
    void note(const std::string& line);     // "! line"
    void answer(const std::string& line);   // "> line"

private:
    void write(const std::string& s);               // to the terminal only
    void escape(const std::string& s);              // a code that moves no cursor
    void plain(const std::string& s);               // to the transcript only
    void text(const std::string& utf8);
    void toLineStart();
    void keyWait();
    std::string colourCode(int r, int g, int b) const;

    std::FILE* out_;
    std::FILE* in_;
    ScreenOptions o_;
    bool atLineStart_ = true;        // on the terminal
    bool plainAtLineStart_ = true;   // in the transcript
    int msPerChar_ = 0;
    bool coloured_ = false;
    bool afterKeyWait_ = false;  // the Enter that ended a key wait moved to a new line
    bool terminalOnly_ = false;  // what is shown now stays out of the transcript
    std::string transcript_;
};

}  // namespace play
