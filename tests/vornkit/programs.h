// The scripts the tools are compared with the compiler on: the examples, and the one script
// of each case in the case tables (with its bltin.def).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "support/case_file.h"
#include "support/process.h"

struct Program {
    std::string where;
    std::string source;                         // name of the script among the files
    std::map<std::string, std::string> files;   // the script and its bltin.def
    bool compiles = false;                      // in every option set (the examples)
};

inline bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline std::vector<Program> examplePrograms() {
    std::vector<Program> all;
    const std::string examples = VORN_EXAMPLES_DIR;
    for (const std::string& name : listFolder(examples)) {
        if (!endsWith(name, ".src")) continue;
        Program p{"examples/" + name, name, {}, true};
        p.files[name] = readFileBytes(examples + "/" + name);
        p.files["bltin.def"] = readFileBytes(examples + "/bltin.def");
        all.push_back(p);
    }
    return all;
}

// A case's script is the one source named on its command line.
inline std::vector<Program> casePrograms() {
    std::vector<Program> all;
    for (const CaseSpec& c : loadCaseDir(VORN_CASES_DIR)) {
        std::vector<std::string> sources;
        for (const std::string& a : c.args)
            if (endsWith(a, ".src") && a.find('/') == std::string::npos) sources.push_back(a);
        if (sources.size() != 1) continue;
        Program p{c.source + " " + c.name, sources[0], {{"bltin.def", ""}}, false};
        bool hasSource = false;
        for (const CaseSection& s : c.sections) {
            if (s.kind == "file" && (s.name == p.source || s.name == "bltin.def")) p.files[s.name] = s.content;
            hasSource |= s.kind == "file" && s.name == p.source;
        }
        if (hasSource) all.push_back(p);
    }
    return all;
}

// The option letters that shape a module, in each of their 16 combinations.
inline std::vector<std::vector<std::string>> moduleOptionSets() {
    std::vector<std::vector<std::string>> sets;
    for (int bits = 0; bits < 16; bits++) {
        std::vector<std::string> s;
        if (bits & 1) s.push_back("-b");
        if (bits & 2) s.push_back("-p");
        if (bits & 4) s.push_back("-e");
        if (bits & 8) s.push_back("-g");
        sets.push_back(s);
    }
    return sets;
}
