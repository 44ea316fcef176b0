#include "reports/diff.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kContext = 3;

// Each line with its line end, if it has one.
std::vector<std::string_view> linesOf(std::string_view s) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < s.size();) {
        size_t end = s.find('\n', i);
        end = end == std::string_view::npos ? s.size() : end + 1;
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

struct Step {
    char kind;  // ' ' the same, '-' only before, '+' only after
    size_t a, b;  // the lines it stands at (or before) in each
};

// The lines the two share at the start and the end stay; between them, lines that are as
// many on both sides are paired one by one (the edits of fixes keep every line where it
// is), else all of one side gives way to all of the other.
std::vector<Step> stepsOf(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) head++;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) tail++;
    std::vector<Step> steps;
    for (size_t i = 0; i < head; i++) steps.push_back({' ', i, i});
    size_t ai = head, bi = head, aEnd = a.size() - tail, bEnd = b.size() - tail;
    if (aEnd - ai == bEnd - bi) {
        while (ai < aEnd) {
            if (a[ai] == b[bi]) {
                steps.push_back({' ', ai++, bi++});
                continue;
            }
            size_t run = 0;
            while (ai + run < aEnd && a[ai + run] != b[bi + run]) run++;
            for (size_t k = 0; k < run; k++) steps.push_back({'-', ai + k, bi});
            for (size_t k = 0; k < run; k++) steps.push_back({'+', ai + run, bi + k});
            ai += run;
            bi += run;
        }
    } else {
        for (; ai < aEnd; ai++) steps.push_back({'-', ai, bi});
        for (; bi < bEnd; bi++) steps.push_back({'+', ai, bi});
    }
    for (size_t k = 0; k < tail; k++) steps.push_back({' ', aEnd + k, bEnd + k});
    return steps;
}

// "-3,2" style: the first line and the count, the count left out when it is 1; a range
// of no lines names the line before it.
std::string rangeOf(char sign, size_t first, size_t count) {
    std::string s(1, sign);
    s += std::to_string(count == 0 ? first : first + 1);
    if (count != 1) s += "," + std::to_string(count);
    return s;
}

}  // namespace

std::string unifiedDiff(const std::string& path, std::string_view before, std::string_view after) {
    if (before == after) return "";
    std::vector<std::string_view> a = linesOf(before), b = linesOf(after);
    std::vector<Step> steps = stepsOf(a, b);
    std::string out = "--- " + path + "\n+++ " + path + "\n";
    for (size_t i = 0; i < steps.size();) {
        if (steps[i].kind == ' ') {
            i++;
            continue;
        }
        // A hunk: the changes from here on with no more than twice the context between
        // them, and the context around them.
        size_t first = i >= kContext ? i - kContext : 0, last = i;
        for (size_t j = i; j < steps.size() && j <= last + 2 * kContext; j++)
            if (steps[j].kind != ' ') last = j;
        size_t end = std::min(steps.size(), last + 1 + kContext);
        size_t aCount = 0, bCount = 0;
        for (size_t j = first; j < end; j++) {
            aCount += steps[j].kind != '+';
            bCount += steps[j].kind != '-';
        }
        out += "@@ " + rangeOf('-', steps[first].a, aCount) + " " + rangeOf('+', steps[first].b, bCount) + " @@\n";
        for (size_t j = first; j < end; j++) {
            std::string_view line = steps[j].kind == '+' ? b[steps[j].b] : a[steps[j].a];
            out += steps[j].kind;
            out += line;
            if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
        }
        i = end;
    }
    return out;
}
