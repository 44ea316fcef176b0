// The outline of a script as the phases meet it: the scanner's braces, literals, tokens
// and tags, the declaration pass's labels and case values, code generation's calls, the
// compilation's functions. One recorder per compilation, handed to the phases that record;
// without an outline to fill it records nothing, and that is decided here alone.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/compiler.h"

class OutlineRecorder {
public:
    OutlineRecorder() = default;  // records nothing
    OutlineRecorder(vorn::Outline* out, bool tokens) : out_(out), tokens_(out && tokens) {}
    OutlineRecorder(const OutlineRecorder&) = delete;
    OutlineRecorder& operator=(const OutlineRecorder&) = delete;

    // Braces as the scanner meets them. The last pair closed is the body of a function
    // whose definition is reduced next (right after its closing brace).
    void openBrace(vorn::Position at) {
        if (out_) openBraces_.push_back(at);
    }
    void closeBrace(vorn::Position at) {
        if (!out_) return;
        bodyClose_ = at;
        if (openBraces_.empty()) return;  // a syntax error follows
        bodyOpen_ = openBraces_.back();
        openBraces_.pop_back();
        out_->blocks.push_back({bodyOpen_, bodyClose_});
    }

    // A function definition the parser has reduced.
    void function(const char* name, vorn::Position nameAt) {
        if (out_) out_->functions.push_back({name, nameAt, bodyOpen_, bodyClose_});
    }

    // A string literal token, standing in the function after those recorded so far.
    void literal(vorn::Position at, const std::string& bytes) {
        if (out_) out_->literals.push_back({at, bytes, int32_t(out_->functions.size())});
    }

    // With tokens asked for: `make` gives the token or tag, built only then.
    template <typename Make>
    void token(Make make) {
        if (tokens_) out_->tokens.push_back(make());
    }
    template <typename Make>
    void tag(Make make) {
        if (tokens_) out_->tags.push_back(make());
    }

    void label(const char* name, vorn::Position at, int32_t function) {
        if (out_) out_->labels.push_back({name, at, function});
    }
    void labelUse(const char* name, vorn::Position at, int32_t function, vorn::Outline::JumpKind kind) {
        if (out_) out_->label_uses.push_back({name, at, function, kind});
    }
    void integerCase(vorn::Position at, int32_t function, int32_t value) {
        if (!out_) return;
        vorn::Outline::CaseValue cv;
        cv.at = at;
        cv.function = function;
        cv.value = value;
        out_->cases.push_back(std::move(cv));
    }
    void stringCase(vorn::Position at, int32_t function, std::string_view text) {
        if (!out_) return;
        vorn::Outline::CaseValue cv;
        cv.at = at;
        cv.function = function;
        cv.is_string = true;
        cv.text.assign(text.data(), text.size());
        out_->cases.push_back(std::move(cv));
    }
    void call(const char* callee, vorn::Position at, int32_t function, bool builtin, bool defined, int32_t arguments) {
        if (out_) out_->calls.push_back({callee, at, function, builtin, defined, arguments});
    }
    // Once the whole program is parsed: calls of names defined further down.
    template <typename IsDefined>
    void resolveCalls(IsDefined isDefined) {
        if (!out_) return;
        for (vorn::Outline::Call& c : out_->calls)
            if (!c.defined) c.defined = isDefined(c.callee);
    }

private:
    vorn::Outline* out_ = nullptr;
    bool tokens_ = false;
    std::vector<vorn::Position> openBraces_;  // the braces open so far
    vorn::Position bodyOpen_, bodyClose_;     // the last pair closed
};
