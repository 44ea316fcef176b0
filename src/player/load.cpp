/*
 * Turns a module's bytes, or a script compiled in memory, into a Loaded: a Program plus a list of
 * its functions. Both paths read a module with the same reader and build the Program with
 * Program::fromModule. For a bare module the function list is whatever fromModule marked as
 * function starts, named by code position; for a script it comes from the compiler's outline, with
 * names and line ranges but no positions.
 */
#include "player/load.h"

#include "vorn/module.h"

namespace play {

namespace {

// Goes through the instructions in code order and lists each one marked as a function start (a
// call target or the main entry), named "at" plus its byte position, with no line range.
std::vector<ScriptFunction> entries(const Program& p) {
    std::vector<ScriptFunction> out;
    for (size_t i = 0; i < p.code.size(); i++)
        if (p.functionStart[i]) {
            int32_t pos = p.code[i].position;
            out.push_back({"at " + std::to_string(pos), 0, 0, pos});
        }
    return out;
}

}  // namespace

bool loadModule(std::string_view bytes, const vorn::Builtins* builtins, Loaded* out, std::string* error) {
    vorn::ModuleReadResult r = vorn::readModule(bytes);
    if (!r.module) {
        *error = std::move(r.error);
        return false;
    }
    out->program = Program::fromModule(*r.module, builtins);
    out->functions = entries(out->program);
    return true;
}

bool compileScript(std::string_view source, const std::string& name, std::shared_ptr<const vorn::Builtins> builtins,
                   Loaded* out, std::vector<std::string>* errors) {
    vorn::Request req;
    req.source = source;
    req.name = name;
    req.builtins = builtins;
    req.options.lineRecords = true;
    req.want.outline = true;
    vorn::Result res = vorn::compile(req);
    if (!res.ok) {
        for (const vorn::Diagnostic& d : res.diagnostics) errors->push_back(vorn::render(d, name));
        return false;
    }
    // The compiled bytes go back through the module reader, so a script becomes a Program by the
    // same route a module file takes.
    std::string bytes(res.module.begin(), res.module.end());
    vorn::ModuleReadResult m = vorn::readModule(bytes);
    if (!m.module) {  // the compiler's own module: only a fault of the compiler
        errors->push_back(name + ": " + m.error);
        return false;
    }
    out->program = Program::fromModule(*m.module, builtins.get());
    out->functions.clear();
    for (const vorn::Outline::Function& f : res.outline.functions)
        out->functions.push_back({f.name, f.name_at.line, f.body_end.line, -1});
    return true;
}

}  // namespace play
