// The C interface over the C++ one: handles that own their C++ objects, statuses instead
// of exceptions, texts kept alive in the handles that hand them out.
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/compiler.h"
#include "vorn/module.h"
#include "vorn/vorn.h"

// Handle for a builtins table. The table is held by shared pointer so that vorn_compile can hand
// the same table to a request without copying it. The rendered text lives here so the pointer that
// vorn_builtins_error hands out stays valid until vorn_builtins_free.
struct vorn_builtins {
    std::shared_ptr<const vorn::Builtins> table;
    std::string rendered;  // the error's line, when there is one
};

struct vorn_builtins_builder {
    vorn::Builtins::Builder builder;
};

// Handle for one compilation. `all` points into result.diagnostics and result.warnings, and
// `rendered` runs parallel to it, so index i of one matches index i of the other. The pointers
// stay valid because both lists are filled once and never changed afterwards.
struct vorn_result {
    vorn::Result result;
    std::vector<const vorn::Diagnostic*> all;  // errors, then warnings
    std::vector<std::string> rendered;
};

// Returns null when reading failed, so every module accessor checks it before touching the decoded
// module.
struct vorn_module {
    vorn::ModuleReadResult read;
    const vorn::Module* decoded() const { return read.module ? &*read.module : nullptr; }
};

// The C names of the module format are the C++ header's.
static_assert(VORN_MODULE_BIG_ENDIAN == vorn::kFlagBigEndian && VORN_MODULE_LENGTH_PREFIX == vorn::kFlagLengthPrefix &&
              VORN_MODULE_ENCODED == vorn::kFlagEncoded);
// vorn_module_error casts the C++ fault straight to the C enum, so the numbering has to match.
// Only these two values are checked here.
static_assert(VORN_MODULE_FAULT_BAD_STRING == int(vorn::ModuleFault::BadString) &&
              VORN_MODULE_FAULT_NONE == int(vorn::ModuleFault::None));

namespace {

// Runs `f`, turning what it throws into a status.
template <typename F>
vorn_status guarded(F f) {
    // Keeps exceptions from crossing the C boundary. The status that f returns passes through
    // unchanged; an allocation failure becomes VORN_OUT_OF_MEMORY and anything else becomes
    // VORN_INTERNAL_ERROR.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return VORN_OUT_OF_MEMORY;
    } catch (...) {
        return VORN_INTERNAL_ERROR;
    }
}

// Every pointer written here borrows from `d` and `rendered`, so it is only valid while the handle
// owning them lives. Notes are only counted here; callers fetch them one by one with
// vorn_result_note.
void fill(const vorn::Diagnostic& d, const std::string& rendered, vorn_diagnostic* out) {
    out->code = d.code.c_str();
    out->severity = d.severity == vorn::Severity::Warning ? VORN_WARNING : VORN_ERROR;
    out->line = d.line;
    out->column = d.column;
    out->end_column = d.end_column;
    out->message = d.message.c_str();
    out->rendered = rendered.c_str();
    out->note_count = d.notes.size();
}

// A handle is returned even when the table is not ok, so the caller can read the error through
// vorn_builtins_error. The caller must then free it on VORN_FAILED too.
vorn_status adopt(std::shared_ptr<const vorn::Builtins> table, vorn_builtins** out) {
    auto b = std::make_unique<vorn_builtins>();
    // The error is rendered before the table is moved into the handle. "bltin.def" is the file
    // name shown in the rendered line.
    if (table->error()) b->rendered = vorn::render(*table->error(), "bltin.def");
    b->table = std::move(table);
    bool ok = b->table->ok();
    *out = b.release();
    return ok ? VORN_OK : VORN_FAILED;
}

}  // namespace

extern "C" {

const char* vorn_version(void) { return vorn::compilerVersion(); }

// A value outside the enum falls out of the switch and gets the fallback text.
const char* vorn_status_text(vorn_status status) {
    switch (status) {
        case VORN_OK: return "ok";
        case VORN_FAILED: return "failed: see the diagnostics";
        case VORN_INVALID_ARGUMENT: return "invalid argument";
        case VORN_OUT_OF_MEMORY: return "out of memory";
        case VORN_INTERNAL_ERROR: return "internal error";
    }
    return "unknown status";
}

vorn_status vorn_builtins_from_text(const char* text, size_t size, vorn_builtins** out) {
    if (!out) return VORN_INVALID_ARGUMENT;
    *out = nullptr;
    // A null text is accepted only together with size 0, and it is then read as an empty text.
    if (!text && size) return VORN_INVALID_ARGUMENT;
    return guarded([&] { return adopt(vorn::Builtins::fromText(std::string_view(text ? text : "", size)), out); });
}

vorn_status vorn_builtins_error(const vorn_builtins* builtins, vorn_diagnostic* out) {
    if (!builtins || !out) return VORN_INVALID_ARGUMENT;
    // Here VORN_FAILED means the table has no error to report, not that the call itself failed.
    if (!builtins->table->error()) return VORN_FAILED;
    fill(*builtins->table->error(), builtins->rendered, out);
    return VORN_OK;
}

vorn_status vorn_builtins_count(const vorn_builtins* builtins, size_t* count) {
    if (!builtins || !count) return VORN_INVALID_ARGUMENT;
    *count = builtins->table->functions().size();
    return VORN_OK;
}

void vorn_builtins_free(vorn_builtins* builtins) { delete builtins; }

vorn_status vorn_builtins_builder_new(vorn_builtins_builder** out) {
    if (!out) return VORN_INVALID_ARGUMENT;
    *out = nullptr;
    return guarded([&] {
        *out = new vorn_builtins_builder;
        return VORN_OK;
    });
}

// A null shape becomes "-".
vorn_status vorn_builtins_builder_add(vorn_builtins_builder* builder, const char* name, const char* shape) {
    if (!builder || !name) return VORN_INVALID_ARGUMENT;
    return guarded([&] {
        builder->builder.add(name, shape ? shape : "-");
        return VORN_OK;
    });
}

vorn_status vorn_builtins_builder_skip(vorn_builtins_builder* builder) {
    if (!builder) return VORN_INVALID_ARGUMENT;
    return guarded([&] {
        builder->builder.skip();
        return VORN_OK;
    });
}

vorn_status vorn_builtins_builder_build(const vorn_builtins_builder* builder, vorn_builtins** out) {
    // *out is cleared before the builder is checked, so the caller sees null on every failure
    // after this point.
    if (!out) return VORN_INVALID_ARGUMENT;
    *out = nullptr;
    if (!builder) return VORN_INVALID_ARGUMENT;
    return guarded([&] { return adopt(builder->builder.build(), out); });
}

void vorn_builtins_builder_free(vorn_builtins_builder* builder) { delete builder; }

// The result handle is returned on VORN_FAILED as well, so the caller can read the diagnostics and
// must free the handle either way.
vorn_status vorn_compile(const char* source, size_t size, const char* name, const vorn_builtins* builtins,
                         uint32_t flags, vorn_result** out) {
    if (!out) return VORN_INVALID_ARGUMENT;
    *out = nullptr;
    if ((!source && size) || !name) return VORN_INVALID_ARGUMENT;
    return guarded([&] {
        vorn::Request req;
        req.source = std::string_view(source ? source : "", size);
        req.name = name;
        // Without a builtins handle, the compilation gets the table of a fresh, empty builder.
        req.builtins = builtins ? builtins->table : vorn::Builtins::Builder().build();
        req.options.treeListing = flags & VORN_TREE_LISTING;
        req.options.codeListing = flags & VORN_CODE_LISTING;
        req.options.lineRecords = flags & VORN_LINE_RECORDS;
        req.options.bigEndian = flags & VORN_BIG_ENDIAN;
        req.options.pascalStrings = flags & VORN_PASCAL_STRINGS;
        req.options.encode = flags & VORN_ENCODE;
        req.want.allErrors = flags & VORN_ALL_ERRORS;
        req.want.warnings = flags & VORN_WARNINGS;
        // VORN_CHECK_ONLY is the only flag that turns a request off; it stops the module from
        // being written.
        req.want.module = !(flags & VORN_CHECK_ONLY);
        auto r = std::make_unique<vorn_result>();
        r->result = vorn::compile(req);
        // Errors come first, then warnings. Each one is rendered once, with the request's name, at
        // the same index it takes in `all`.
        for (const auto* list : {&r->result.diagnostics, &r->result.warnings})
            for (const vorn::Diagnostic& d : *list) {
                r->all.push_back(&d);
                r->rendered.push_back(vorn::render(d, req.name));
            }
        bool ok = r->result.ok;
        *out = r.release();
        return ok ? VORN_OK : VORN_FAILED;
    });
}

// The bytes belong to the result handle and stay valid until vorn_result_free.
vorn_status vorn_result_module(const vorn_result* result, const uint8_t** data, size_t* size) {
    if (!result || !data || !size) return VORN_INVALID_ARGUMENT;
    *data = result->result.module.data();
    *size = result->result.module.size();
    return VORN_OK;
}

vorn_status vorn_result_listing(const vorn_result* result, vorn_listing which, const char** text, size_t* size) {
    if (!result || !text || !size) return VORN_INVALID_ARGUMENT;
    // Any value other than the two listing kinds yields null, which is then reported as an invalid
    // argument.
    const std::string* listing = which == VORN_LISTING_TREE ? &result->result.tree_listing
                                 : which == VORN_LISTING_CODE ? &result->result.code_listing
                                                              : nullptr;
    if (!listing) return VORN_INVALID_ARGUMENT;
    *text = listing->c_str();
    *size = listing->size();
    return VORN_OK;
}

vorn_status vorn_result_diagnostic_count(const vorn_result* result, size_t* count) {
    if (!result || !count) return VORN_INVALID_ARGUMENT;
    *count = result->all.size();
    return VORN_OK;
}

vorn_status vorn_result_diagnostic(const vorn_result* result, size_t index, vorn_diagnostic* out) {
    // Valid indexes run from 0 to the count given by vorn_result_diagnostic_count, minus one.
    if (!result || !out || index >= result->all.size()) return VORN_INVALID_ARGUMENT;
    fill(*result->all[index], result->rendered[index], out);
    return VORN_OK;
}

vorn_status vorn_result_diagnostic_detail(const vorn_result* result, size_t index, vorn_diagnostic_detail* out) {
    if (!result || !out || index >= result->all.size()) return VORN_INVALID_ARGUMENT;
    const vorn::Diagnostic& d = *result->all[index];
    // The position comes from toolRange, not from the line and columns that vorn_result_diagnostic
    // reports.
    const vorn::Range at = d.toolRange();
    *out = {at.line, at.column, at.end_column, d.explanation.c_str()};
    return VORN_OK;
}

vorn_status vorn_result_note(const vorn_result* result, size_t index, size_t note, vorn_note* out) {
    // Both the diagnostic index and the note index are checked against their own lists.
    if (!result || !out || index >= result->all.size() || note >= result->all[index]->notes.size())
        return VORN_INVALID_ARGUMENT;
    const vorn::Note& n = result->all[index]->notes[note];
    *out = {n.range.line, n.range.column, n.range.end_column, n.message.c_str()};
    return VORN_OK;
}

void vorn_result_free(vorn_result* result) { delete result; }

// As with compiling, a handle is returned even when reading fails, so that vorn_module_error can
// report why. VORN_FAILED means no module was decoded.
vorn_status vorn_module_read(const uint8_t* data, size_t size, uint32_t flags, vorn_module** out) {
    if (!out) return VORN_INVALID_ARGUMENT;
    *out = nullptr;
    if (!data && size) return VORN_INVALID_ARGUMENT;
    return guarded([&] {
        auto m = std::make_unique<vorn_module>();
        vorn::ReadOptions options;
        options.acceptBadCrc = flags & VORN_ACCEPT_BAD_CRC;
        // With a null `data`, the earlier check has already ensured size is 0, so the view is
        // empty.
        m->read = vorn::readModule(std::string_view(reinterpret_cast<const char*>(data), size), options);
        bool ok = m->read.module.has_value();
        *out = m.release();
        return ok ? VORN_OK : VORN_FAILED;
    });
}

// Works whether or not reading succeeded; the fault and message come straight from the read
// result.
vorn_status vorn_module_error(const vorn_module* module, vorn_module_fault* fault, const char** message) {
    if (!module || !fault || !message) return VORN_INVALID_ARGUMENT;
    *fault = vorn_module_fault(module->read.fault);
    *message = module->read.error.c_str();
    return VORN_OK;
}

vorn_status vorn_module_header(const vorn_module* module, vorn_header* out) {
    if (!module || !out) return VORN_INVALID_ARGUMENT;
    if (!module->decoded()) return VORN_FAILED;
    const vorn::Module& m = *module->decoded();
    out->flags = m.flags;
    out->stored_crc = m.storedCrc;
    out->computed_crc = m.computedCrc;
    out->main_entry = m.mainEntry;
    out->event_entry = m.eventEntry;
    out->strings_offset = m.stringsOffset;
    return VORN_OK;
}

vorn_status vorn_module_plain(const vorn_module* module, const uint8_t** data, size_t* size) {
    if (!module || !data || !size) return VORN_INVALID_ARGUMENT;
    if (!module->decoded()) return VORN_FAILED;
    *data = reinterpret_cast<const uint8_t*>(module->decoded()->plain.data());
    *size = module->decoded()->plain.size();
    return VORN_OK;
}

// An undecoded module reports a count of 0 rather than a failure, so a loop over its instructions
// simply does nothing.
vorn_status vorn_module_instruction_count(const vorn_module* module, size_t* count) {
    if (!module || !count) return VORN_INVALID_ARGUMENT;
    *count = module->decoded() ? module->decoded()->code.size() : 0;
    return VORN_OK;
}

vorn_status vorn_module_instruction(const vorn_module* module, size_t index, vorn_instruction* out) {
    // An undecoded module and an out-of-range index are both reported as invalid arguments here,
    // not as VORN_FAILED.
    if (!module || !out || !module->decoded() || index >= module->decoded()->code.size()) return VORN_INVALID_ARGUMENT;
    const vorn::Instruction& in = module->decoded()->code[index];
    out->position = in.position;
    out->operand = in.operand;
    // The target is relative to the instruction. For example, position 40 with operand -12 gives
    // 28; an opcode without a target gives -1.
    out->target = vorn::hasTarget(in.op) ? in.position + in.operand : -1;  // the reader checked it lands
    out->opcode = in.op;
    out->size = in.size;
    // The name is looked up in a table indexed by opcode.
    out->name = vorn::kOpcodeNames[in.op];
    return VORN_OK;
}

vorn_status vorn_module_string_count(const vorn_module* module, size_t* count) {
    if (!module || !count) return VORN_INVALID_ARGUMENT;
    *count = module->decoded() ? module->decoded()->strings.size() : 0;
    return VORN_OK;
}

// Like the instructions, string entries can only be fetched from a decoded module.
vorn_status vorn_module_string(const vorn_module* module, size_t index, vorn_string_entry* out) {
    if (!module || !out || !module->decoded() || index >= module->decoded()->strings.size())
        return VORN_INVALID_ARGUMENT;
    const vorn::StringEntry& e = module->decoded()->strings[index];
    out->offset = e.offset;
    out->text = e.text.c_str();
    // The size is given separately so that a text holding zero bytes can still be read in full,
    // past where c_str would seem to end.
    out->size = e.text.size();
    return VORN_OK;
}

// Frees the module handle, which owns every pointer the module accessors handed out.
void vorn_module_free(vorn_module* module) { delete module; }

}  // extern "C"
