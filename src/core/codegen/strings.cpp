// String units: every string constant the code uses, for tools that list, count or
// translate a script's text. Collected during code generation, finished before linking,
// when the STR operands are still pool entries and a unit can be pointed at a new text.
#include <algorithm>
#include <unordered_map>
#include <numeric>

#include "codegen/codegen.h"
#include "ground/error.h"
#include "output/code.h"
#include "output/strpool.h"
#include "parser/tree.h"

namespace {

constexpr size_t kMaxPascalLength = vorn::kLongestPascalString;

}  // namespace

StringTakerScope::StringTakerScope(CodeGen& C, vorn::StringUnit::Use use, const char* taker, bool builtin,
                                   int32_t line, int32_t column)
    : C_(C), active_(C.strings != nullptr) {
    if (!active_) return;
    vorn::StringUnit& t = C.backEnd.taker;
    saved_ = t;
    t.use = use;
    t.taker = taker;
    t.builtin = builtin;
    t.argument = -1;
    t.taker_at = {line, column};
}

StringTakerScope::~StringTakerScope() {
    if (active_) C_.backEnd.taker = std::move(saved_);
}

void StringTakerScope::argument(int32_t index) {
    if (active_) C_.backEnd.taker.argument = index;
}

void noteStringUnit(CodeGen& C, const Expr* e) {
    BackEndState& B = C.backEnd;
    vorn::StringUnit u = B.taker;
    u.at = {e->strAt.line, e->strAt.column};
    u.function = B.functionIndex;
    u.function_name = B.functionName;
    C.strings->push_back(std::move(u));
    B.stringAddresses.push_back(C.code.store.last);
}

void finishStringUnits(CodeGen& C) {
    std::vector<vorn::StringUnit>& units = *C.strings;
    std::vector<uint32_t>& addresses = C.backEnd.stringAddresses;
    // Generation order puts right operands first; tools want the order of the source.
    std::vector<size_t> order(units.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const vorn::Position &x = units[a].at, &y = units[b].at;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    std::vector<vorn::StringUnit> sorted;
    std::vector<uint32_t> sortedAddresses;
    sorted.reserve(units.size());
    sortedAddresses.reserve(units.size());
    for (size_t i : order) {
        sorted.push_back(std::move(units[i]));
        sortedAddresses.push_back(addresses[i]);
    }
    units.swap(sorted);
    addresses.swap(sortedAddresses);

    auto entryOf = [&](size_t i) { return C.pool.at(size_t(recordOperand(C.code.store.at(addresses[i])))); };
    for (size_t i = 0; i < units.size(); i++) {
        const StrEntry* s = entryOf(i);
        units[i].text.assign(s->text, s->len);
    }

    const auto& texts = C.stringTexts;
    auto newText = [&](size_t i) -> const std::string* {
        return i < texts.size() && texts[i] && *texts[i] != units[i].text ? &*texts[i] : nullptr;
    };
    // The entries some unit gives a new text, in the order of their first such unit (the
    // order new entries are made in must not depend on anything but the script), and the
    // units of each.
    std::unordered_map<const StrEntry*, size_t> changed;
    std::vector<std::vector<size_t>> users;
    for (size_t i = 0; i < units.size(); i++) {
        const std::string* t = newText(i);
        if (!t) continue;
        if (C.options.pascalStrings && t->size() > kMaxPascalLength)
            semanticError(units[i].at.line, units[i].at.column, DiagId::StringTooLong);
        if (changed.emplace(entryOf(i), users.size()).second) users.emplace_back();
    }
    if (changed.empty()) return;
    for (size_t i = 0; i < units.size(); i++) {
        auto it = changed.find(entryOf(i));
        if (it != changed.end()) users[it->second].push_back(i);
    }
    // Units sharing an entry that all get the same new text change the entry itself, so
    // that it keeps its place; any other new text gets an entry of its own, found once
    // every entry has its final text.
    std::vector<const std::vector<size_t>*> split;
    for (const std::vector<size_t>& group : users) {
        const std::string* first = newText(group[0]);
        bool same = std::all_of(group.begin(), group.end(), [&](size_t i) {
            const std::string* t = newText(i);
            return t && *t == *first;
        });
        if (same) C.pool.replaceText(entryOf(group[0]), first->data(), first->size());
        else split.push_back(&group);
    }
    for (const std::vector<size_t>* group : split) {
        for (size_t i : *group) {
            const std::string* t = newText(i);
            if (!t) continue;
            StrEntry* replacement = C.pool.intern(t->data(), t->size());
            setRecordOperand(C.code.store.at(addresses[i]), int32_t(replacement->seq));
        }
    }
}
