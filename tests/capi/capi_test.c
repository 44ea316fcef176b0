/* The C interface from a C program linked with libvorn.so: compiling with a table from
 * text and from a builder, the diagnostics as data and as the command line's line, the
 * listings, reading a module back and its faults, and every call's answer to a NULL or an
 * index out of range. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn/vorn.h"

/* Counts failed checks. main's exit status and its last line depend on it, and misuse_is_refused
   uses its address as a pointer value known not to be NULL. */
static int failures = 0;

/* A failed check prints its file, line and condition and is counted, but does not stop, so one run
   reports every failure. The do-while lets a use stand as one statement. */
#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) {                                                    \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                   \
        }                                                                 \
    } while (0)

/* A failed parse is counted here, and what the call left in b is returned anyway. */
static vorn_builtins* table(const char* text) {
    vorn_builtins* b = NULL;
    CHECK(vorn_builtins_from_text(text, strlen(text), &b) == VORN_OK);
    return b;
}

/* The size of the result's module; (size_t)-1 when it cannot be read. */
static size_t module_size(const vorn_result* r) {
    const uint8_t* data = NULL;
    size_t size = 0;
    /* A failed compilation is expected to answer VORN_OK with size 0 here, so (size_t)-1 tells a
       refused call apart from an empty module. */
    return vorn_result_module(r, &data, &size) == VORN_OK ? size : (size_t)-1;
}

/* One diagnostic of a script that fails: status, code, place, words, line. */
static void expect_error(const char* source, size_t size, const char* code, int line, int column, int end,
                         const char* rendered) {
    /* Every case compiles with flags 0 against the same two built-ins, say and f, and expects
       exactly one diagnostic. */
    vorn_builtins* b = table("say v\nf -\n");
    vorn_result* r = NULL;
    /* The size is passed, not taken with strlen, so a case can hold a NUL byte. */
    CHECK(vorn_compile(source, size, "s.src", b, 0, &r) == VORN_FAILED);
    size_t n = 0;
    CHECK(vorn_result_diagnostic_count(r, &n) == VORN_OK && n == 1);
    vorn_diagnostic d;
    CHECK(vorn_result_diagnostic(r, 0, &d) == VORN_OK);
    /* All fields are compared at once, so a mismatch prints the whole wanted and got diagnostic on
       one line. */
    if (strcmp(d.code, code) != 0 || d.line != line || d.column != column || d.end_column != end ||
        strcmp(d.rendered, rendered) != 0) {
        fprintf(stderr, "want %s %d:%d-%d \"%s\", got %s %d:%d-%d \"%s\"\n", code, line, column, end, rendered, d.code,
                d.line, d.column, d.end_column, d.rendered);
        failures++;
    }
    CHECK(d.severity == VORN_ERROR);
    /* A failed compilation still gives a result handle, but its module is empty. */
    CHECK(module_size(r) == 0);
    vorn_result_free(r);
    vorn_builtins_free(b);
}

/* The same built-ins, say with shape "v" and f, given as text and through a builder, must give
   byte-identical modules; the builder's NULL shape for f gives what the text's "-" gives. */
static void compiles_with_both_tables(void) {
    const char* source = "main() {\n  say(\"hi\");\n  f();\n}\n";
    vorn_builtins* from_text = table("say v\nf -\n");
    vorn_builtins_builder* builder = NULL;
    CHECK(vorn_builtins_builder_new(&builder) == VORN_OK);
    CHECK(vorn_builtins_builder_add(builder, "say", "v") == VORN_OK);
    CHECK(vorn_builtins_builder_add(builder, "f", NULL) == VORN_OK);
    vorn_builtins* built = NULL;
    CHECK(vorn_builtins_builder_build(builder, &built) == VORN_OK);
    size_t count = 0;
    CHECK(vorn_builtins_count(built, &count) == VORN_OK && count == 2);

    vorn_result *a = NULL, *b = NULL;
    uint32_t flags = VORN_RESTRICTED | VORN_CODE_LISTING | VORN_TREE_LISTING;
    CHECK(vorn_compile(source, strlen(source), "s.src", from_text, flags, &a) == VORN_OK);
    CHECK(vorn_compile(source, strlen(source), "s.src", built, flags, &b) == VORN_OK);
    const uint8_t *ma = NULL, *mb = NULL;
    size_t na = 0, nb = 0;
    CHECK(vorn_result_module(a, &ma, &na) == VORN_OK && vorn_result_module(b, &mb, &nb) == VORN_OK);
    /* More than 24 bytes means more than the header, whose size the fault messages in
       damaged_modules_are_refused give. */
    CHECK(na > 24 && na == nb && memcmp(ma, mb, na) == 0);
    CHECK(ma[3] == 0x03); /* big-endian flags word: big-endian, 2-byte lengths */
    const char* text = NULL;
    size_t size = 0;
    CHECK(vorn_result_listing(a, VORN_LISTING_CODE, &text, &size) == VORN_OK && size > 0 && strstr(text, "FUNC"));
    CHECK(vorn_result_listing(a, VORN_LISTING_TREE, &text, &size) == VORN_OK && size > 0 &&
          strstr(text, "extn.func.ident = \"main\""));
    /* 7 is no vorn_listing value, so the call is refused rather than answered with some listing. */
    CHECK(vorn_result_listing(a, (vorn_listing)7, &text, &size) == VORN_INVALID_ARGUMENT);

    /* A builder's table misses nothing a script can see: the second function is numbered 2. */
    vorn_builtins_builder* gap = NULL;
    CHECK(vorn_builtins_builder_new(&gap) == VORN_OK);
    CHECK(vorn_builtins_builder_add(gap, "say", "v") == VORN_OK && vorn_builtins_builder_skip(gap) == VORN_OK &&
          vorn_builtins_builder_add(gap, "f", "-") == VORN_OK);
    vorn_builtins* gapped = NULL;
    CHECK(vorn_builtins_builder_build(gap, &gapped) == VORN_OK);
    /* A "- -" line takes the place that a builder's skip leaves, so the module from this table
       must equal the builder's. */
    vorn_builtins* gapped_text = table("say v\n- -\nf -\n");
    vorn_result *c = NULL, *d = NULL;
    CHECK(vorn_compile(source, strlen(source), "s.src", gapped, 0, &c) == VORN_OK);
    CHECK(vorn_compile(source, strlen(source), "s.src", gapped_text, 0, &d) == VORN_OK);
    const uint8_t *mc = NULL, *md = NULL;
    size_t nc = 0, nd = 0;
    vorn_result_module(c, &mc, &nc);
    vorn_result_module(d, &md, &nd);
    /* Both gapped tables must give the same module, and it must differ from a's. */
    CHECK(nc == nd && memcmp(mc, md, nc) == 0 && !(nc == na && memcmp(mc, ma, nc) == 0));

    vorn_result_free(a), vorn_result_free(b), vorn_result_free(c), vorn_result_free(d);
    vorn_builtins_free(from_text), vorn_builtins_free(built), vorn_builtins_free(gapped),
        vorn_builtins_free(gapped_text);
    vorn_builtins_builder_free(builder), vorn_builtins_builder_free(gap);
}

static void tables_that_fail(void) {
    const char* text = "wait v\nsay vx\n";
    vorn_builtins* b = NULL;
    /* A table that fails to parse still comes back as a handle: its error is read from it, its
       count is 0, and it must be freed. */
    CHECK(vorn_builtins_from_text(text, strlen(text), &b) == VORN_FAILED);
    vorn_diagnostic d;
    CHECK(vorn_builtins_error(b, &d) == VORN_OK);
    /* Columns are 1-based and end_column is one past the last: "vx" in "say vx" takes columns 5
       and 6, so the range is 5 to 7. */
    CHECK(strcmp(d.code, "illegal-parameter-type") == 0 && d.line == 2 && d.column == 5 && d.end_column == 7);
    CHECK(strcmp(d.rendered, "bltin.def: illegal parameter type") == 0);
    /* count starts at 1, so the check proves the call writes 0. */
    size_t count = 1;
    CHECK(vorn_builtins_count(b, &count) == VORN_OK && count == 0);
    vorn_builtins_free(b);

    const struct {
        const char* name;
        const char* shape;
        const char* code;
    } refused[] = {
        {"main", "-", "reserved-name"},
        {"say", "v", "duplicate-builtin"},
        {"two words", "-", "invalid-builtin-name"},
        {"", "-", "invalid-builtin-name"},
        {"g", "vq", "illegal-parameter-type"},
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; i++) {
        vorn_builtins_builder* builder = NULL;
        CHECK(vorn_builtins_builder_new(&builder) == VORN_OK);
        CHECK(vorn_builtins_builder_add(builder, "say", "v") == VORN_OK);
        CHECK(vorn_builtins_builder_add(builder, refused[i].name, refused[i].shape) == VORN_OK);
        vorn_builtins* t = NULL;
        /* A failed build still gives a handle t, which carries the error and is freed like any
           table. */
        CHECK(vorn_builtins_builder_build(builder, &t) == VORN_FAILED);
        CHECK(vorn_builtins_error(t, &d) == VORN_OK && strcmp(d.code, refused[i].code) == 0 && d.line == 0 &&
              d.column == 2);
        vorn_builtins_free(t);
        vorn_builtins_builder_free(builder);
    }
}

/* `source`, named `name`, compiled with the built-ins of `builtins` and `flags`: it must give
 * `status` and `count` diagnostics. */
static vorn_result* compiled(const char* source, const char* name, const char* builtins, uint32_t flags,
                             vorn_status status, size_t count) {
    vorn_builtins* b = table(builtins);
    vorn_result* r = NULL;
    CHECK(vorn_compile(source, strlen(source), name, b, flags, &r) == status);
    vorn_builtins_free(b);  /* the result keeps nothing of it */
    size_t n = 0;
    CHECK(vorn_result_diagnostic_count(r, &n) == VORN_OK && n == count);
    return r;
}

static void warnings_follow_errors(void) {
    const char* source = "main() {\n  return;\n  f();\n}\nunused() { }\n";
    vorn_result* r = compiled(source, "w.src", "f -\n", VORN_WARNINGS | VORN_CHECK_ONLY, VORN_OK, 2);
    vorn_diagnostic d;
    CHECK(vorn_result_diagnostic(r, 0, &d) == VORN_OK && strcmp(d.code, "unreachable") == 0 &&
          d.severity == VORN_WARNING && d.line == 3);
    /* "unused" has six letters, in columns 1 to 6, so end_column is 7. */
    CHECK(vorn_result_diagnostic(r, 1, &d) == VORN_OK && strcmp(d.code, "unused-function") == 0 && d.line == 5 &&
          d.column == 1 && d.end_column == 7 && strcmp(d.rendered, "w.src: 5: function \"unused\" is never called") == 0);
    /* Index 2 is past the two diagnostics. */
    CHECK(vorn_result_diagnostic(r, 2, &d) == VORN_INVALID_ARGUMENT);
    CHECK(d.note_count == 0);
    CHECK(module_size(r) == 0);
    vorn_result_free(r);
}

/* A label given twice: the error's note is at the first. */
static void a_clash_has_a_note(void) {
    /* Compiling with a NULL table is accepted; this script calls no built-in. */
    const char* source = "main() {\n  a: ;\n  a: ;\n}\n";
    vorn_result* r = NULL;
    CHECK(vorn_compile(source, strlen(source), "c.src", NULL, 0, &r) == VORN_FAILED);
    vorn_diagnostic d;
    vorn_note note;
    CHECK(vorn_result_diagnostic(r, 0, &d) == VORN_OK && strcmp(d.code, "duplicate-label") == 0 && d.line == 3 &&
          d.note_count == 1);
    CHECK(vorn_result_note(r, 0, 0, &note) == VORN_OK && note.line == 2 && note.column == 3 && note.end_column == 4 &&
          strcmp(note.message, "label \"a\" is first defined here") == 0);
    /* Index 1 is past the one note, and a NULL result is refused too. */
    CHECK(vorn_result_note(r, 0, 1, &note) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_result_note(NULL, 0, 0, &note) == VORN_INVALID_ARGUMENT);
    vorn_result_free(r);
}

/* Every error, each where tools show it: a missing ';' right after the token it should
 * follow, with what was expected, though the command line's line is the next token's; a
 * duplicate case value at its second `case`, though the command line's line is that of the
 * statement after it. */
static void every_error_where_tools_show_it(void) {
    const char* source = "main() {\n  say(1)\n  say(2);\n  switch (1) { case 1: ;\n    case 1:\n      say(3); }\n}\n";
    /* With VORN_ALL_ERRORS the compilation is expected to go on past the first error, giving the
       two diagnostics checked below. */
    vorn_result* r = compiled(source, "d.src", "say v\n", VORN_ALL_ERRORS | VORN_CHECK_ONLY, VORN_FAILED, 2);
    vorn_diagnostic d;
    vorn_diagnostic_detail at;
    CHECK(vorn_result_diagnostic(r, 0, &d) == VORN_OK && d.line == 3 && d.column == 3 &&
          strcmp(d.rendered, "d.src: 3 syntax error \"say\"") == 0);
    /* The detail is a point just after "say(1)": that call takes columns 3 to 8, so column 9 with
       end_column 9 is zero-wide. */
    CHECK(vorn_result_diagnostic_detail(r, 0, &at) == VORN_OK && at.line == 2 && at.column == 9 && at.end_column == 9 &&
          strcmp(at.explanation, "expected ';' after the statement") == 0);
    CHECK(vorn_result_diagnostic(r, 1, &d) == VORN_OK && strcmp(d.code, "duplicate-case-value") == 0 && d.line == 6 &&
          strcmp(d.rendered, "d.src: 6: duplicate case value") == 0);
    /* "    case 1:" puts case at columns 5 to 8, so end_column is 9; this error's explanation is
       an empty string, not NULL. */
    CHECK(vorn_result_diagnostic_detail(r, 1, &at) == VORN_OK && at.line == 5 && at.column == 5 && at.end_column == 9 &&
          strcmp(at.explanation, "") == 0);
    CHECK(vorn_result_diagnostic_detail(r, 2, &at) == VORN_INVALID_ARGUMENT);
    /* A NULL result and a NULL out pointer are both refused. */
    CHECK(vorn_result_diagnostic_detail(NULL, 0, &at) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_result_diagnostic_detail(r, 0, NULL) == VORN_INVALID_ARGUMENT);
    vorn_result_free(r);
}

/* A compiled module read back: its header as the flags asked, and its instructions, one
 * by one, as the code listing of the same compilation shows them. */
static void modules_read_back(void) {
    /* The source holds two strings, "hi" and "bye{nl}", and a backward goto to the label again. */
    const char* source = "main() {\nagain:\n  say(\"hi\");\n  if (say(1)) goto again;\n  print(\"bye{nl}\", 2);\n}\n";
    /* The first set writes the module plainly; the second adds VORN_RESTRICTED, VORN_ENCODE and
       VORN_LINE_RECORDS. Both ask for the code listing that is compared below. */
    const uint32_t sets[] = {VORN_CODE_LISTING, VORN_CODE_LISTING | VORN_RESTRICTED | VORN_ENCODE | VORN_LINE_RECORDS};
    vorn_builtins* b = table("say v\n");
    for (size_t s = 0; s < sizeof sets / sizeof sets[0]; s++) {
        vorn_result* r = NULL;
        CHECK(vorn_compile(source, strlen(source), "s.src", b, sets[s], &r) == VORN_OK);
        const uint8_t* bytes = NULL;
        size_t size = 0;
        const char* listing = NULL;
        size_t listing_size = 0;
        CHECK(vorn_result_module(r, &bytes, &size) == VORN_OK);
        CHECK(vorn_result_listing(r, VORN_LISTING_CODE, &listing, &listing_size) == VORN_OK);

        vorn_module* m = NULL;
        CHECK(vorn_module_read(bytes, size, 0, &m) == VORN_OK);
        vorn_header h;
        CHECK(vorn_module_header(m, &h) == VORN_OK);
        /* The header flags expected are mapped from the compile flags bit by bit, so the same
           check holds for both sets. */
        uint32_t flags = (sets[s] & VORN_BIG_ENDIAN ? VORN_MODULE_BIG_ENDIAN : 0) |
                         (sets[s] & VORN_PASCAL_STRINGS ? VORN_MODULE_LENGTH_PREFIX : 0) |
                         (sets[s] & VORN_ENCODE ? VORN_MODULE_ENCODED : 0);
        /* The stored CRC must match the one computed on reading, main must be entry 0, and
           event_entry must be -1. */
        CHECK(h.flags == flags && h.stored_crc == h.computed_crc && h.main_entry == 0 && h.event_entry == -1);
        const uint8_t* plain = NULL;
        size_t plain_size = 0;
        /* The plain form, encoded or not, must be as long as the module. */
        CHECK(vorn_module_plain(m, &plain, &plain_size) == VORN_OK && plain_size == size);
        CHECK(h.strings_offset > 24 && (size_t)h.strings_offset < size);
        /* fault starts as something other than NONE, so the check proves the call writes it. */
        vorn_module_fault fault = VORN_MODULE_FAULT_BAD_CODE;
        const char* message = NULL;
        CHECK(vorn_module_error(m, &fault, &message) == VORN_OK && fault == VORN_MODULE_FAULT_NONE &&
              strcmp(message, "") == 0);

        /* The listing's instruction lines, less their first character (a mark or a blank). */
        size_t count = 0, listed = 0;
        CHECK(vorn_module_instruction_count(m, &count) == VORN_OK && count > 0);
        /* Lines of one character or less, "line " lines and the "code size" line are skipped;
           every other line must be the next instruction read back. */
        for (const char* line = listing; *line;) {
            const char* end = strchr(line, '\n');
            size_t len = end ? (size_t)(end - line) : strlen(line);
            if (len > 1 && strncmp(line, "line ", 5) != 0 && strncmp(line, "code size", 9) != 0) {
                vorn_instruction in;
                char want[96];
                CHECK(vorn_module_instruction(m, listed, &in) == VORN_OK);
                /* The line is rebuilt from what was read: the position right-aligned in five
                   columns, then the name. Next comes the operand and its jump target when target
                   >= 0, or the operand alone when size > 1. Position 7, operand 3 and target 0
                   give "    7: NAME 3 (->0)". */
                int n = snprintf(want, sizeof want, "%5d: %s", in.position, in.name);
                if (in.target >= 0)
                    snprintf(want + n, sizeof want - n, " %d (->%d)", in.operand, in.target);
                else if (in.size > 1)
                    snprintf(want + n, sizeof want - n, " %d", in.operand);
                /* line + 1 and len - 1 leave out the mark column, and comparing lengths first
                   keeps a longer listed line from passing as a prefix. */
                if (strlen(want) != len - 1 || strncmp(want, line + 1, len - 1) != 0) {
                    fprintf(stderr, "instruction %zu: read \"%s\", listed \"%.*s\"\n", listed, want, (int)len, line);
                    failures++;
                }
                listed++;
            }
            /* Steps past the newline; the last line, without one, ends the loop at the listing's
               terminating NUL. */
            line += len + (end ? 1 : 0);
        }
        /* Every instruction must have been listed once, in order. */
        CHECK(listed == count);

        /* Both strings, their texts as stored: the tag is its control byte. */
        size_t strings = 0;
        vorn_string_entry e0, e1;
        CHECK(vorn_module_string_count(m, &strings) == VORN_OK && strings == 2);
        CHECK(vorn_module_string(m, 0, &e0) == VORN_OK && vorn_module_string(m, 1, &e1) == VORN_OK);
        /* "hi" lies at offset 0 and is two bytes long. The second string starts at 3, one byte
           after those two, or at 4 when the set carries VORN_PASCAL_STRINGS. Its four bytes are
           "bye" and the tag's byte. */
        CHECK(e0.offset == 0 && e0.size == 2 && strcmp(e0.text, "hi") == 0);
        CHECK(e1.offset == 3 + (sets[s] & VORN_PASCAL_STRINGS ? 1 : 0) && e1.size == 4 && strncmp(e1.text, "bye", 3) == 0);
        /* Index 2 is past the two strings. For instructions, index count is one past the last and
           is refused here, with a NULL out pointer as well. */
        CHECK(vorn_module_string(m, 2, &e0) == VORN_INVALID_ARGUMENT);
        CHECK(vorn_module_instruction(m, count, NULL) == VORN_INVALID_ARGUMENT);
        vorn_module_free(m);
        vorn_result_free(r);
    }
    vorn_builtins_free(b);
}

/* Bytes that are no module: the fault and its line, a handle without code or strings. */
static void damaged_modules_are_refused(void) {
    const char* source = "main() {\n  say(\"hi\");\n}\n";
    vorn_builtins* b = table("say v\n");
    vorn_result* r = NULL;
    CHECK(vorn_compile(source, strlen(source), "s.src", b, 0, &r) == VORN_OK);
    const uint8_t* bytes = NULL;
    size_t size = 0;
    /* The module is kept under 256 bytes so every case fits in copy. */
    CHECK(vorn_result_module(r, &bytes, &size) == VORN_OK && size > 24 && size < 256);
    uint8_t copy[256];

    const struct {
        size_t at;      /* the byte changed, or the size cut to when `cut` */
        int cut;
        uint8_t value;
        vorn_module_fault fault;
        const char* message; /* NULL: any */
    } cases[] = {
        {0, 1, 0, VORN_MODULE_FAULT_EMPTY, "empty file"},
        {10, 1, 0, VORN_MODULE_FAULT_TRUNCATED, "shorter than the 24-byte header (file size 10)"},
        {0, 0, 0x08, VORN_MODULE_FAULT_UNKNOWN_FLAGS, "unknown flags 08 00 00 00"},
        {24, 0, 0x7F, VORN_MODULE_FAULT_CRC_MISMATCH, NULL},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        memcpy(copy, bytes, size);
        /* Cut cases read only the first at bytes; the others read the whole module with one byte
           set. Byte 0 set to 0x08 gives the flags word "08 00 00 00", and byte 24, the first after
           the header, must give a CRC mismatch. */
        size_t n = cases[i].cut ? cases[i].at : size;
        if (!cases[i].cut) copy[cases[i].at] = cases[i].value;
        vorn_module* m = NULL;
        /* A refused module still gives a handle, from which the fault is read. */
        CHECK(vorn_module_read(copy, n, 0, &m) == VORN_FAILED && m != NULL);
        vorn_module_fault fault = VORN_MODULE_FAULT_NONE;
        const char* message = NULL;
        CHECK(vorn_module_error(m, &fault, &message) == VORN_OK && fault == cases[i].fault);
        /* A NULL message in the table accepts any text. */
        if (message && cases[i].message && strcmp(message, cases[i].message) != 0) {
            fprintf(stderr, "case %zu: \"%s\"\n", i, message);
            failures++;
        }
        vorn_header h;
        const uint8_t* plain = NULL;
        size_t count = 1;
        vorn_instruction in;
        /* The handle of a refused module has no header and no plain form, and holds no
           instructions or strings. count starts at 1, so the zeros must be written by the calls. */
        CHECK(vorn_module_header(m, &h) == VORN_FAILED && vorn_module_plain(m, &plain, &count) == VORN_FAILED);
        CHECK(vorn_module_instruction_count(m, &count) == VORN_OK && count == 0);
        CHECK(vorn_module_string_count(m, &count) == VORN_OK && count == 0);
        CHECK(vorn_module_instruction(m, 0, &in) == VORN_INVALID_ARGUMENT);
        vorn_module_free(m);
    }

    /* A damaged CRC alone, when asked to read on: the code as it is. */
    memcpy(copy, bytes, size);
    /* Flipping every bit of byte 4 changes the stored CRC, as the differing CRCs below show;
       VORN_ACCEPT_BAD_CRC lets the read succeed anyway. */
    copy[4] ^= 0xFF;
    vorn_module* m = NULL;
    CHECK(vorn_module_read(copy, size, VORN_ACCEPT_BAD_CRC, &m) == VORN_OK);
    vorn_header h;
    CHECK(vorn_module_header(m, &h) == VORN_OK && h.stored_crc != h.computed_crc);
    vorn_module_free(m);
    vorn_result_free(r);
    vorn_builtins_free(b);
}

static void misuse_is_refused(void) {
    /* Each out pointer starts at failures' address, which is never NULL, so a check can see that a
       refused call sets it to NULL. */
    vorn_builtins* b = (vorn_builtins*)&failures; /* must be overwritten with NULL */
    CHECK(vorn_builtins_from_text(NULL, 3, &b) == VORN_INVALID_ARGUMENT && b == NULL);
    CHECK(vorn_builtins_from_text("f -", 3, NULL) == VORN_INVALID_ARGUMENT);
    vorn_result* r = (vorn_result*)&failures;
    CHECK(vorn_compile(NULL, 5, "s.src", NULL, 0, &r) == VORN_INVALID_ARGUMENT && r == NULL);
    CHECK(vorn_compile("main(){}", 8, NULL, NULL, 0, &r) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_compile("main(){}", 8, "s.src", NULL, 0, NULL) == VORN_INVALID_ARGUMENT);
    vorn_diagnostic d;
    size_t n;
    CHECK(vorn_result_diagnostic_count(NULL, &n) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_result_diagnostic(NULL, 0, &d) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_builtins_error(NULL, &d) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_builtins_builder_add(NULL, "f", "-") == VORN_INVALID_ARGUMENT);
    CHECK(vorn_builtins_builder_build(NULL, &b) == VORN_INVALID_ARGUMENT && b == NULL);
    vorn_builtins* fine = table("f -\n");
    /* The answer is VORN_FAILED here, not VORN_INVALID_ARGUMENT, because the handle is valid but
       holds no error. */
    CHECK(vorn_builtins_error(fine, &d) == VORN_FAILED); /* a table without an error */
    vorn_builtins_free(fine);
    /* Each free function is called with NULL here and must return. */
    vorn_result_free(NULL);
    vorn_builtins_free(NULL);
    vorn_builtins_builder_free(NULL);
    vorn_module* m = (vorn_module*)&failures;
    CHECK(vorn_module_read(NULL, 3, 0, &m) == VORN_INVALID_ARGUMENT && m == NULL);
    CHECK(vorn_module_read((const uint8_t*)"x", 1, 0, NULL) == VORN_INVALID_ARGUMENT);
    vorn_module_fault fault;
    const char* message;
    CHECK(vorn_module_error(NULL, &fault, &message) == VORN_INVALID_ARGUMENT);
    CHECK(vorn_module_instruction_count(NULL, &n) == VORN_INVALID_ARGUMENT);
    vorn_module_free(NULL);
    CHECK(strcmp(vorn_status_text(VORN_OUT_OF_MEMORY), "out of memory") == 0);
    CHECK(strlen(vorn_version()) > 0);
}

int main(void) {
    compiles_with_both_tables();
    expect_error("main() {\n  say(\"ab\n\"); }", 23, "string-not-closed", 2, 10, 10, "s.src: 2 string not closed \"\\n\"");
    /* Sizes are given by hand: 23 counts "main() {", a newline, "  say(1, 2);", another newline
       and "}". */
    expect_error("main() {\n  say(1, 2);\n}", 23, "too-many-arguments", 2, 3, 3, "s.src: 2: too many arguments");
    expect_error("main() {\n  nosuch();\n}", 22, "function-not-defined", 2, 3, 9,
                 "s.src: 2: \"nosuch\" function not defined");
    /* With no main the error has no place: line, column and end_column are all 0. */
    expect_error("f2() { }", 8, "main-not-found", 0, 0, 0, "s.src: main() not found");
    /* A NUL inside the source is a byte like any other, not its end. */
    expect_error("main() {\n  \0 }", 14, "syntax-error", 2, 3, 3, "s.src: 2 syntax error \"\"");
    tables_that_fail();
    warnings_follow_errors();
    a_clash_has_a_note();
    every_error_where_tools_show_it();
    modules_read_back();
    damaged_modules_are_refused();
    misuse_is_refused();
    /* The exit status is 1 when any check failed. */
    if (failures) fprintf(stderr, "%d failures\n", failures);
    else printf("C interface: all checks passed\n");
    return failures ? 1 : 0;
}
