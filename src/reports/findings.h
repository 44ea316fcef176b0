// Compiler diagnostics as check shows them: texts in UTF-8, the source line with a caret.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "vorn/compiler.h"
#include "reports/report.h"

struct SjisToUtf8;

// The lines of a source, found once for all the findings in it.
class SourceLines {
public:
    explicit SourceLines(std::string_view source) : source_(source) {}

    // Line `line` (1-based) without its line end; empty past the last line.
    std::string_view operator[](int32_t line) {
        if (starts_.empty()) {
            starts_.push_back(0);
            for (size_t i = 0; i < source_.size(); i++)
                if (source_[i] == '\n') starts_.push_back(i + 1);
        }
        if (line < 1 || size_t(line) > starts_.size()) return {};
        size_t begin = starts_[size_t(line - 1)];
        size_t end = size_t(line) < starts_.size() ? starts_[size_t(line)] - 1 : source_.size();
        std::string_view l = source_.substr(begin, end - begin);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return l;
    }

private:
    std::string_view source_;
    std::vector<size_t> starts_;
};

// One diagnostic of a script, ready to print; a warning counts as an error under werror.
Finding findingOf(const vorn::Diagnostic& d, SourceLines& lines, bool werror, SjisToUtf8& conv);

// In the order check prints them.
void sortFindings(std::vector<Finding>& findings);

// A script that does not compile, as check reports it.
FileReport errorReport(const std::string& path, std::string_view source,
                       const std::vector<vorn::Diagnostic>& diagnostics, SjisToUtf8& conv);
