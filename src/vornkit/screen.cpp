/*
 * Sends everything the player shows to the terminal through `write` and `escape`, and a plain copy
 * to the transcript through `plain`, which puts "| " before each line. Each side keeps its own
 * line-start flag, so `toLineStart`, `note`, `answer` and `finish` add a newline only where one is
 * missing. `show` turns pieces into text, colours, key waits and new pages, and `text` adds the
 * typewriter delay when someone is at the keyboard. `keyWait` and `ask` read lines from `in_` and
 * count the echoed Enter as a new line on the terminal. `menu` sets `terminalOnly_` so its lines
 * stay out of the transcript.
 */
#include "vornkit/screen.h"

#include <chrono>
#include <thread>

namespace play {

namespace {

// With `delay` on, the typewriter starts at 10 ms per character, and a Speed piece sets `p.a`
// times 10 ms, so speed 3 gives 30 ms; a value of 0 makes `text` write the whole string at once.
constexpr int kDefaultMsPerChar = 10;
constexpr int kMsPerSpeedStep = 10;

}  // namespace

Screen::Screen(std::FILE* out, std::FILE* in, const ScreenOptions& o)
    : out_(out), in_(in), o_(o), msPerChar_(o.delay ? kDefaultMsPerChar : 0) {}

Screen::~Screen() = default;

void Screen::write(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), out_);
    if (!s.empty()) {
        // Only the last byte decides `atLineStart_`. An empty string leaves both flags as they
        // were. Any other write clears `afterKeyWait_`, so the next `newline` writes its own "\n".
        atLineStart_ = s.back() == '\n';
        afterKeyWait_ = false;
    }
}

// Leaves `atLineStart_` alone because the code moves no cursor; a screen clear is the one case
// where the caller sets the flag itself.
void Screen::escape(const std::string& s) { std::fwrite(s.data(), 1, s.size(), out_); }

void Screen::plain(const std::string& s) {
    if (terminalOnly_) return;
    for (char c : s) {
        // The prefix is added before the first character of each line rather than after each "\n",
        // so "a\nb" gives "| a\n| b" and the transcript is left mid-line.
        if (plainAtLineStart_) transcript_ += "| ";
        transcript_ += c;
        plainAtLineStart_ = c == '\n';
    }
}

void Screen::note(const std::string& line) {
    // Closes an open transcript line first and appends straight to `transcript_`, so the "! " line
    // gets no "| " prefix.
    if (!plainAtLineStart_) plain("\n");
    transcript_ += "! " + line + "\n";
}

void Screen::answer(const std::string& line) {
    if (!plainAtLineStart_) plain("\n");
    transcript_ += "> " + line + "\n";
}

std::string Screen::transcript() const {
    // Ends the transcript with a newline even when the last shown line is still open.
    return plainAtLineStart_ ? transcript_ : transcript_ + "\n";
}

void Screen::text(const std::string& utf8) {
    plain(utf8);
    // Without a delay, or with nobody reading, the text is written in one go.
    if (msPerChar_ <= 0 || !o_.interactive) {
        write(utf8);
        return;
    }
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (uint8_t(utf8[i + n]) & 0xC0) == 0x80) n++;
        write(utf8.substr(i, n));
        std::fflush(out_);
        std::this_thread::sleep_for(std::chrono::milliseconds(msPerChar_));
        i += n;
    }
}

std::string Screen::colourCode(int r, int g, int b) const {
    if (o_.trueColour)
        return "\x1b[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m";
    // Maps 0–255 onto the six levels of the 256-colour cube, rounding to the nearest: 128 gives
    // (640 + 127) / 255 = 3, and white (255, 255, 255) gives 16 + 180 + 30 + 5 = 231.
    auto level = [](int v) { return (v * 5 + 127) / 255; };
    return "\x1b[38;5;" + std::to_string(16 + 36 * level(r) + 6 * level(g) + level(b)) + "m";
}

void Screen::toLineStart() {
    if (!atLineStart_) write("\n");
    if (!plainAtLineStart_) plain("\n");
}

void Screen::newline() {
    if (afterKeyWait_) afterKeyWait_ = false;  // the terminal is on a new line already
    else write("\n");
    plain("\n");
}

void Screen::keyWait() {
    // With nobody reading, there is no marker, no read, and the line flags are unchanged.
    if (!o_.interactive) return;
    write(o_.escapes ? "\x1b[2m\xe2\x96\xbc\x1b[22m" : "\xe2\x96\xbc");
    std::fflush(out_);
    char buf[256];
    // Reads until some chunk holds a newline, so a line longer than the buffer is used up whole;
    // end of input also ends the wait.
    while (std::fgets(buf, sizeof buf, in_))
        if (std::string(buf).find('\n') != std::string::npos) break;
    atLineStart_ = true;  // the terminal echoed the Enter
    afterKeyWait_ = true;
}

void Screen::show(const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        switch (p.kind) {
        case PieceKind::Text: text(p.text); break;
        case PieceKind::NewLine: newline(); break;
        case PieceKind::NewPage:
            toLineStart();
            // The screen is cleared only at an interactive terminal that takes escapes; otherwise
            // a ruled line stands for the page. The transcript always gets the ruled line.
            if (o_.interactive && o_.escapes) {
                escape("\x1b[2J\x1b[H");
                atLineStart_ = true;
            }
            else write("----------------------------------------\n");
            plain("----------------------------------------\n");
            break;
        case PieceKind::KeyWait:
            keyWait();
            // After a key wait, `afterKeyWait_` makes this `newline` skip the terminal "\n" but
            // still end the transcript line.
            if (p.a == 1) newline();  // at the keyboard, the Enter made it already
            if (p.a == 2) show({Piece{PieceKind::NewPage, "", 0, 0, 0}});
            break;
        case PieceKind::Colour:
            if (o_.escapes) {
                // Uses the palette index as a 256-colour code. `coloured_` stays set, even after a
                // DefaultColour piece, so `finish` resets the attributes.
                escape("\x1b[38;5;" + std::to_string(paletteColour(p.a)) + "m");
                coloured_ = true;
            }
            break;
        case PieceKind::Colour24:
            if (o_.escapes) {
                escape(colourCode(p.a, p.b, p.c));
                coloured_ = true;
            }
            break;
        case PieceKind::DefaultColour:
            if (o_.escapes) escape("\x1b[39m");
            break;
        case PieceKind::Speed:
            // Speed pieces are ignored without `delay`, so `msPerChar_` stays 0 and text is never
            // slowed.
            if (o_.delay) msPerChar_ = p.a * kMsPerSpeedStep;
            break;
        case PieceKind::DefaultSpeed:
            if (o_.delay) msPerChar_ = kDefaultMsPerChar;
            break;
        case PieceKind::Marker:
            write(o_.escapes ? "\x1b[2m" + p.text + "\x1b[22m" : p.text);
            plain(p.text);
            break;
        }
    }
    std::fflush(out_);
}

void Screen::call(const std::string& text) {
    toLineStart();
    write(o_.escapes ? "\x1b[2m" + text + "\x1b[22m\n" : text + "\n");
    plain(text + "\n");
    std::fflush(out_);
}

bool Screen::ask(const std::string& prompt, std::string* line) {
    toLineStart();
    write(prompt);
    std::fflush(out_);
    line->clear();
    char buf[256];
    bool any = false;
    // Joins buffer-sized chunks until a newline. The result is false only when nothing at all
    // could be read; a last line without a newline still counts.
    while (std::fgets(buf, sizeof buf, in_)) {
        any = true;
        *line += buf;
        if (!line->empty() && line->back() == '\n') break;
    }
    atLineStart_ = true;
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    return any;
}

void Screen::menu(const std::vector<std::vector<Piece>>& choices) {
    // `terminalOnly_` also silences the `plain` calls made by `toLineStart`, `newline` and `show`
    // while the menu is drawn.
    terminalOnly_ = true;
    toLineStart();
    for (size_t i = 0; i < choices.size(); i++) {
        write("  " + std::to_string(i) + ") ");
        show(choices[i]);
        newline();
    }
    terminalOnly_ = false;
}

void Screen::finish() {
    // Resets attributes only if a colour was ever set, then leaves the cursor at a line start.
    if (o_.escapes && coloured_) escape("\x1b[0m");
    if (!atLineStart_) write("\n");
    std::fflush(out_);
}

}  // namespace play
