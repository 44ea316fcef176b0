// The case tables as JSON, for tests written in other languages (the playground's browser
// test): every case's name, where it stands, its command line and its input files, with
// the files' bytes as hex. The tables are read by the same reader as the C++ tests.
//
//   vorn_case_export DIR > cases.json
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

#include "support/case_file.h"
#include "support/module_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorn_case_export CASE_DIR\n");
        return 2;
    }
    nlohmann::json out = nlohmann::json::array();
    for (const CaseSpec& c : loadCaseDir(argv[1])) {
        nlohmann::json files = nlohmann::json::object(), absent = nlohmann::json::array();
        bool dirs = false;
        for (const CaseSection& s : c.sections) {
            if (s.kind == "file") {
                files[s.name] = hexDump(s.content);
            } else if (s.kind == "nofile") {
                absent.push_back(s.name);
            } else if (s.kind == "dir") {
                dirs = true;
            }
        }
        out.push_back({{"name", c.name}, {"source", c.source}, {"argv0", c.argv0}, {"args", c.args},
                       {"files", files}, {"nofile", absent}, {"dirs", dirs}});
    }
    std::cout << out.dump() << "\n";
    return 0;
}
