// Compiler diagnostics as check shows them: texts in UTF-8, the source line with a caret.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "vorn/compiler.h"
#include "reports/report.h"
#include "text/lines.h"

struct SjisToUtf8;

// One diagnostic of a script, ready to print; a warning counts as an error under werror.
Finding findingOf(const vorn::Diagnostic& d, const text::Lines& lines, bool werror, SjisToUtf8& conv);

// In the order check prints them.
void sortFindings(std::vector<Finding>& findings);

// A script that does not compile, as check reports it.
FileReport errorReport(const std::string& path, std::string_view source,
                       const std::vector<vorn::Diagnostic>& diagnostics, SjisToUtf8& conv);
