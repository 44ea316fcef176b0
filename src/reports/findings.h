// Compiler diagnostics as check shows them: texts in UTF-8, the source line with a caret.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "vorn/compiler.h"
#include "analysis/fixes.h"
#include "reports/report.h"
#include "text/lines.h"
#include "text/source_text.h"

struct SjisToUtf8;
struct SourceProblem;

// One diagnostic of a script, ready to print, with the fixes offered for it; a warning
// counts as an error under werror. `lines` are the compiler's (Shift_JIS). With `own`, the
// text of a script saved as UTF-8, the finding and its fixes stand in that text's lines and
// columns instead.
Finding findingOf(const vorn::Diagnostic& d, const text::Lines& lines, bool werror, SjisToUtf8& conv,
                  const text::SourceText* own = nullptr, const std::vector<analysis::CodeFix>& fixes = {});

// A place of a UTF-8 script's file that has no Shift_JIS form, as an error.
Finding findingOf(const SourceProblem& p, const text::SourceText& own);

// In the order check prints them.
void sortFindings(std::vector<Finding>& findings);

// A script that does not compile, as check reports it.
FileReport errorReport(const std::string& path, std::string_view source,
                       const std::vector<vorn::Diagnostic>& diagnostics, SjisToUtf8& conv,
                       const text::SourceText* own = nullptr);
