/* The vorn compiler as a C library: compile a script held in memory with a table of
 * built-in functions, and read back the module bytes, the listings and the diagnostics.
 * For engines and editors written in C, or in any language that calls C (C#, Rust,
 * Python's ctypes). Link with -lvorn (pkg-config --libs vorn); the shared library is
 * libvorn.so.1. docs/library.md is the guide, docs/diagnostics.md lists the codes.
 *
 * Rules of the interface:
 * - Handles are opaque; each is made by one call and freed by its *_free call, which
 *   takes NULL and does nothing with it.
 * - Every call that can fail returns a vorn_status; no exception ever leaves the library.
 *   Results come back through pointer arguments, which are left untouched on failure
 *   (out-handles are set to NULL).
 * - Texts and bytes are not copied out: a pointer the library hands back stays valid
 *   until the handle it came from is freed.
 * - Handles may be used from any thread; a built-in table may be shared by compilations
 *   running at once, a result is read by one thread at a time.
 * - Each compilation runs on a thread of the library's own with a large stack, so the
 *   caller needs no large stack.
 *
 * A module file is read back with vorn_module_read: the header, the instructions and the
 * strings, checked and decoded, or the fault that makes the bytes no module.
 */
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VORN_API __attribute__((visibility("default")))
#else
#define VORN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum vorn_status {
    VORN_OK = 0,
    VORN_FAILED = 1,            /* the script or the table has errors: read the diagnostics */
    VORN_INVALID_ARGUMENT = 2,  /* a NULL where a value is needed, an index out of range */
    VORN_OUT_OF_MEMORY = 3,
    VORN_INTERNAL_ERROR = 4     /* a failure the library did not foresee */
} vorn_status;

/* The compiler's option letters, and what a compilation gives besides the module, as the
 * `flags` of vorn_compile. */
enum {
    VORN_TREE_LISTING = 0x01,    /* -t: the parse-tree listing */
    VORN_CODE_LISTING = 0x02,    /* -d: the code listing */
    VORN_LINE_RECORDS = 0x04,    /* -g: LINE instructions in the code */
    VORN_BIG_ENDIAN = 0x08,      /* -b: header words big-endian */
    VORN_PASCAL_STRINGS = 0x10,  /* -p: strings with a 2-byte length instead of a NUL */
    VORN_ENCODE = 0x20,          /* -e: xor-chain encoded module */
    VORN_RESTRICTED = 0x18,      /* what `vorn` always uses: big-endian, 2-byte lengths */
    VORN_ALL_ERRORS = 0x100,     /* every error, once, in source order, not only the first */
    VORN_WARNINGS = 0x200,       /* the warnings too (codes in docs/diagnostics.md) */
    VORN_CHECK_ONLY = 0x400      /* no module */
};

typedef enum vorn_severity { VORN_ERROR = 0, VORN_WARNING = 1 } vorn_severity;

typedef enum vorn_listing { VORN_LISTING_TREE = 0, VORN_LISTING_CODE = 1 } vorn_listing;

/* One diagnostic. Columns are 1-based byte columns within the line, end_column exclusive
 * (0 where unknown); line is 0 for a message without a line. */
typedef struct vorn_diagnostic {
    const char* code;      /* stable: "string-not-closed", "too-many-arguments", "unreachable" */
    vorn_severity severity;
    int32_t line;
    int32_t column;
    int32_t end_column;
    const char* message;   /* "string not closed" */
    const char* rendered;  /* the line the command line prints: "scene.src: 2 string not closed \"\\n\"" */
    size_t note_count;     /* places it speaks of, read with vorn_result_note */
} vorn_diagnostic;

/* Where tools show a diagnostic, and what a syntax error expected. The range is what is
 * wrong, which is not always where the diagnostic's line and column (the command line's)
 * point: a duplicate case value is shown at its `case`, a missing ';' right after the token
 * it should follow (an empty range). */
typedef struct vorn_diagnostic_detail {
    int32_t line;
    int32_t column;
    int32_t end_column;
    const char* explanation;  /* "expected ';' after the statement", "expected ')'"; "" when none */
} vorn_diagnostic_detail;

/* Another place a diagnostic speaks of: where a name given twice was first defined. */
typedef struct vorn_note {
    int32_t line;
    int32_t column;
    int32_t end_column;
    const char* message;   /* "label \"a\" is first defined here" */
} vorn_note;

typedef struct vorn_builtins vorn_builtins;
typedef struct vorn_builtins_builder vorn_builtins_builder;
typedef struct vorn_result vorn_result;

/* The library's version text and the words for a status; never NULL, never freed. */
VORN_API const char* vorn_version(void);
VORN_API const char* vorn_status_text(vorn_status status);

/* A table from the text of a bltin.def file. On VORN_FAILED the table is still made (an
 * empty one) and vorn_builtins_error tells what is wrong with the text. */
VORN_API vorn_status vorn_builtins_from_text(const char* text, size_t size, vorn_builtins** out);
/* The table's error: VORN_OK with *out filled (its `rendered` names the script "bltin.def"),
 * or VORN_FAILED when the table has none. */
VORN_API vorn_status vorn_builtins_error(const vorn_builtins* builtins, vorn_diagnostic* out);
VORN_API vorn_status vorn_builtins_count(const vorn_builtins* builtins, size_t* count);
VORN_API void vorn_builtins_free(vorn_builtins* builtins);

/* A table made function by function, numbered in the order added. `shape` is a bltin.def
 * parameter word: "-" or NULL none, "..." any number, else one 'v' or 'r' per parameter.
 * vorn_builtins_builder_skip uses up a number. vorn_builtins_builder_build checks the
 * whole table as vorn_builtins_from_text does. */
VORN_API vorn_status vorn_builtins_builder_new(vorn_builtins_builder** out);
VORN_API vorn_status vorn_builtins_builder_add(vorn_builtins_builder* builder, const char* name, const char* shape);
VORN_API vorn_status vorn_builtins_builder_skip(vorn_builtins_builder* builder);
VORN_API vorn_status vorn_builtins_builder_build(const vorn_builtins_builder* builder, vorn_builtins** out);
VORN_API void vorn_builtins_builder_free(vorn_builtins_builder* builder);

/* Compiles `size` bytes of script named `name` (as messages name it) with a table (NULL:
 * no built-ins). VORN_OK: compiled; VORN_FAILED: the script has errors. In both cases
 * *out is a result to read and free. */
VORN_API vorn_status vorn_compile(const char* source, size_t size, const char* name, const vorn_builtins* builtins,
                                  uint32_t flags, vorn_result** out);
/* The finished module (CRC stored, encoded with VORN_ENCODE); size 0 when none was made. */
VORN_API vorn_status vorn_result_module(const vorn_result* result, const uint8_t** data, size_t* size);
/* A listing asked for with VORN_TREE_LISTING or VORN_CODE_LISTING; size 0 when not made. */
VORN_API vorn_status vorn_result_listing(const vorn_result* result, vorn_listing which, const char** text,
                                         size_t* size);
/* The errors, then the warnings, each list in source order. */
VORN_API vorn_status vorn_result_diagnostic_count(const vorn_result* result, size_t* count);
VORN_API vorn_status vorn_result_diagnostic(const vorn_result* result, size_t index, vorn_diagnostic* out);
VORN_API vorn_status vorn_result_diagnostic_detail(const vorn_result* result, size_t index, vorn_diagnostic_detail* out);
/* Note `note` (below the diagnostic's note_count) of diagnostic `index`. */
VORN_API vorn_status vorn_result_note(const vorn_result* result, size_t index, size_t note, vorn_note* out);
VORN_API void vorn_result_free(vorn_result* result);

/* Reading a module: the bytes of a module file checked and decoded, as vornkit dump reads
 * them. The reader checks everything it hands out: instructions tile the code, every jump,
 * call and entry lands on an instruction, every string an STR instruction names lies in
 * the string area. docs/module-format.md describes the bytes. */

/* The header's flag bits (vorn_header.flags). */
enum {
    VORN_MODULE_BIG_ENDIAN = 0x01,     /* words and string lengths most significant byte first */
    VORN_MODULE_LENGTH_PREFIX = 0x02,  /* strings behind a 2-byte length instead of ending in NUL */
    VORN_MODULE_ENCODED = 0x04         /* the xor chain is applied */
};

/* The `flags` of vorn_module_read. */
enum {
    VORN_ACCEPT_BAD_CRC = 0x01  /* read on when the stored CRC differs from the computed one */
};

/* What is wrong with bytes that are no module; vorn_module_error's message says it exactly. */
typedef enum vorn_module_fault {
    VORN_MODULE_FAULT_NONE = 0,
    VORN_MODULE_FAULT_EMPTY = 1,          /* no bytes at all */
    VORN_MODULE_FAULT_TRUNCATED = 2,      /* shorter than the header */
    VORN_MODULE_FAULT_TOO_LARGE = 3,      /* more bytes than a 32-bit offset reaches */
    VORN_MODULE_FAULT_UNKNOWN_FLAGS = 4,  /* flag bits beyond the known three */
    VORN_MODULE_FAULT_CRC_MISMATCH = 5,   /* see VORN_ACCEPT_BAD_CRC */
    VORN_MODULE_FAULT_BAD_HEADER = 6,     /* the string area's offset or the record count */
    VORN_MODULE_FAULT_BAD_CODE = 7,       /* an unknown opcode, an operand cut off or overlong */
    VORN_MODULE_FAULT_BAD_TARGET = 8,     /* an entry, jump or call that lands beside an instruction */
    VORN_MODULE_FAULT_BAD_STRING = 9      /* an STR offset outside the string area, a string that overruns */
} vorn_module_fault;

typedef struct vorn_header {
    uint32_t flags;          /* VORN_MODULE_* bits */
    uint32_t stored_crc;
    uint32_t computed_crc;   /* over the plain module with the CRC word zero */
    int32_t main_entry;      /* code position of main's first instruction */
    int32_t event_entry;     /* always -1 */
    int32_t strings_offset;  /* file offset of the string area: 24 + the code's size */
} vorn_header;

/* One instruction. Jumps and calls carry the distance to their target in `operand`;
 * `target` is where they land (position + operand), -1 for other instructions. */
typedef struct vorn_instruction {
    int32_t position;  /* from the first code byte */
    int32_t operand;   /* 0 when the opcode carries none */
    int32_t target;
    uint8_t opcode;
    uint8_t size;      /* bytes in the module */
    const char* name;  /* as the code listing names it: "STR", "JMPF", ... */
} vorn_instruction;

/* One string an STR instruction names. `text` holds `size` bytes as stored (tags as their
 * control bytes; it may hold NULs under VORN_MODULE_LENGTH_PREFIX) and a NUL after them. */
typedef struct vorn_string_entry {
    int32_t offset;  /* from the start of the string area, as STR operands give it */
    const char* text;
    size_t size;
} vorn_string_entry;

typedef struct vorn_module vorn_module;

/* Reads `size` bytes of a module file. VORN_OK: *out is the module; VORN_FAILED: the bytes
 * are no module, and *out is a handle whose vorn_module_error says why (it has no code and
 * no strings). Either way *out is freed with vorn_module_free. */
VORN_API vorn_status vorn_module_read(const uint8_t* data, size_t size, uint32_t flags, vorn_module** out);
/* The fault and its one-line message without the file's name ("shorter than the 24-byte
 * header (file size 10)"); VORN_MODULE_FAULT_NONE and "" for a module that was read. */
VORN_API vorn_status vorn_module_error(const vorn_module* module, vorn_module_fault* fault, const char** message);
VORN_API vorn_status vorn_module_header(const vorn_module* module, vorn_header* out);
/* The whole module with the xor chain undone. */
VORN_API vorn_status vorn_module_plain(const vorn_module* module, const uint8_t** data, size_t* size);
VORN_API vorn_status vorn_module_instruction_count(const vorn_module* module, size_t* count);
VORN_API vorn_status vorn_module_instruction(const vorn_module* module, size_t index, vorn_instruction* out);
/* The strings in the order of their offsets. */
VORN_API vorn_status vorn_module_string_count(const vorn_module* module, size_t* count);
VORN_API vorn_status vorn_module_string(const vorn_module* module, size_t index, vorn_string_entry* out);
VORN_API void vorn_module_free(vorn_module* module);

#ifdef __cplusplus
}
#endif

#endif
