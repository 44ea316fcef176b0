/*
 * Computes the edit distance with one rolling row of the table, filling only cells within limit of
 * the diagonal and capping values at limit + 1, and returns early once a whole band row exceeds
 * limit.
 */
#include "text/distance.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace text {

size_t boundedDistance(std::string_view a, std::string_view b, size_t limit) {
    if (a.size() > b.size()) std::swap(a, b);
    size_t n = a.size(), m = b.size();
    if (m - n > limit) return limit + 1;
    const size_t kOver = limit + 1;
    std::vector<size_t> row(m + 1);
    for (size_t j = 0; j <= m; j++) row[j] = std::min(j, kOver);
    for (size_t i = 1; i <= n; i++) {
        size_t from = i > limit ? i - limit : 1, to = std::min(m, i + limit);
        size_t diag = row[from - 1];
        // The column before the band is i for the first column, else out of reach.
        row[from - 1] = from == 1 ? std::min(i, kOver) : kOver;
        size_t best = row[from - 1];
        for (size_t j = from; j <= to; j++) {
            size_t up = row[j];
            size_t v = std::min({up + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            row[j] = std::min(v, kOver);
            diag = up;
            best = std::min(best, row[j]);
        }
        // Marks the cell past the band so the next row never reads a stale value there.
        if (to < m) row[to + 1] = kOver;
        if (best > limit) return kOver;
    }
    return row[m];
}

}  // namespace text
