/* An editor's build step in C: the installed shared library, found with pkg-config,
 * compiles a script as vorn_d -g -e does and writes the module to standard output, or the
 * command line's error line and the code to standard error. */
#include <stdio.h>
#include <stdlib.h>

#include <vorn/vorn.h>

static char* slurp(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    char* data = NULL;
    size_t used = 0, room = 0, n;
    do {
        if (used == room && !(data = realloc(data, room = room * 2 + 4096))) return NULL;
        n = fread(data + used, 1, room - used, f);
        used += n;
    } while (n > 0);
    fclose(f);
    *size = used;
    return data;
}

int main(int argc, char** argv) {
    size_t def_size = 0, src_size = 0;
    char* def = argc == 3 ? slurp(argv[1], &def_size) : NULL;
    char* src = def ? slurp(argv[2], &src_size) : NULL;
    if (!src) {
        fprintf(stderr, "usage: editor BLTIN SCRIPT\n");
        return 2;
    }
    vorn_builtins* table = NULL;
    vorn_result* result = NULL;
    if (vorn_builtins_from_text(def, def_size, &table) != VORN_OK) return 2;
    vorn_status status = vorn_compile(src, src_size, argv[2], table, VORN_LINE_RECORDS | VORN_ENCODE, &result);
    if (status == VORN_OK) {
        const uint8_t* module = NULL;
        size_t size = 0;
        vorn_result_module(result, &module, &size);
        fwrite(module, 1, size, stdout);
    } else if (status == VORN_FAILED) {
        vorn_diagnostic d;
        vorn_result_diagnostic(result, 0, &d);
        fprintf(stderr, "%s [%s]\n", d.rendered, d.code);
    }
    vorn_result_free(result);
    vorn_builtins_free(table);
    free(def);
    free(src);
    return status == VORN_OK ? 0 : 1;
}
