// bltin.def: pairs of tokens, a name and its parameter word, numbered in file order.
// A name "-" uses up a number. Tokens run on across line ends; a line without tokens
// where a name is expected ends the list.
#include "builtins/builtins.h"

#include <cstring>
#include <string>

#include "codegen/scope.h"
#include "driver/diag.h"
#include "file/lfile.h"
#include "parser/tree.h"

namespace {

const char kDelimiters[] = " \t";

// "-": no parameters; "...": any number; otherwise one v (by value) or r (by reference)
// per parameter.
void setParameters(FuncRec* rec, const char* word) {
    if (!word || std::strcmp(word, "-") == 0) return;
    if (std::strcmp(word, "...") == 0) {
        rec->params = VARIADIC_PARAMS;
        return;
    }
    for (const char* c = word; *c; c++) {
        if (*c != 'v' && *c != 'r') throwError("illegal parameter type");
        rec->params = appendDecl(rec->params, newDecl(*c == 'v' ? DECL_VARVAL : DECL_VARREF));
        rec->paramCount++;
    }
}

}  // namespace

void loadBuiltins() {
    LFile def("bltin.def", "rt");  // closed on every way out
    int32_t number = 0;
    for (;; number++) {
        const char* token = def.get_token(kDelimiters);
        if (!token) break;
        std::string name = token;  // the next token may overwrite the line buffer
        if (name == "init" || name == "main" || name == "event") throwError("\"" + name + "\" is reserved name");
        const char* word = def.get_token(kDelimiters);
        if (name == "-") continue;  // a placeholder: its parameter word means nothing
        if (findFunction(name)) throwError("duplicate builtin func name\"" + printableToken(name.c_str()) + "\"");
        FuncRec* rec = newFuncRec(FUNC_BUILTIN, number);
        bindFunction(copyPermanentText(name.data(), name.size()), rec);
        setParameters(rec, word);
    }
    def.close();
}
