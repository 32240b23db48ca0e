// The debugger's expressions: the symbols ".", "$", A, B, PCn, PC, CYCLE,
// ROUND and LINES are replaced by their values as plain text, then the text
// goes to the expression evaluator. The working text never grows past
// MAX_EXPRESSION_LENGTH characters; a text that would is refused.
#include <cctype>

#include "debugger/cdb_internal.h"
#include "eval/eval.h"

namespace {

// Replaces every occurrence of `name` by `value`, left to right.
void replace_all(std::string& text, const std::string& name, const std::string& value) {
    size_t position = 0;
    while ((position = text.find(name, position)) != std::string::npos) {
        text.replace(position, name.size(), value);
        position += value.size();
    }
}

bool has_upper_case(const std::string& text) {
    for (char c : text)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// The cell whose numbers "A" and "B" stand for: the one at the current item.
const CoreCell& cell_at_dot(const Program& program) {
    return program.battle.core[item_target(program, program.cdb.dot)];
}

// Warrior w's position in the view, for the symbol "PCn".
int32_t warrior_position(const Program& program, int32_t w) {
    switch (program.cdb.view) {
        case core_view: return next_address(program, w);
        case wqueue_view: return w;
        case pqueue_view:
        case pspace_view: break;
    }
    return 0;
}

int32_t current_position(const Program& program) {
    switch (program.cdb.view) {
        case core_view: return program.battle.pc;
        case wqueue_view: return program.battle.current;
        case pqueue_view:
        case pspace_view: break;
    }
    return 0;
}

}  // namespace

DebugEval eval_debug_expression(Program& program, const std::string& source, int32_t& value) {
    const CdbState& cdb = program.cdb;
    if (source.empty()) return DebugEval::absent;
    if (source.size() > MAX_EXPRESSION_LENGTH) return DebugEval::error;
    // A leading sign counts from the current item.
    std::string text = (source[0] == '+' || source[0] == '-') ? "." : "";
    text += source;

    replace_all(text, ".", std::to_string(cdb.dot));
    int32_t last_item = cdb.view_size - 1;
    if (cdb.view == pqueue_view && program.warriors[viewed_warrior(program)].queue.count == 0)
        last_item = -1;
    replace_all(text, "$", std::to_string(last_item));

    if (has_upper_case(text)) {
        if (cdb.view == pspace_view) {
            std::string index =
                std::to_string(program.warriors[viewed_warrior(program)].pspace_index);
            replace_all(text, "A", index);
            replace_all(text, "B", index);
        } else {
            const CoreCell& cell = cell_at_dot(program);
            replace_all(text, "A", std::to_string(cell.a_value));
            replace_all(text, "B", std::to_string(cell.b_value));
        }
        for (int n = program.settings.warrior_count; n >= 1; --n)
            replace_all(text, "PC" + std::to_string(n),
                        std::to_string(warrior_position(program, n - 1)));
        replace_all(text, "PC", std::to_string(current_position(program)));
        int64_t alive = program.battle.alive > 0 ? program.battle.alive : 1;
        int64_t budget = program.battle.budget;
        int64_t cycles = budget >= 0 ? (budget + alive - 1) / alive : budget / alive;
        replace_all(text, "CYCLE", std::to_string(cycles));
        replace_all(text, "ROUND", std::to_string(program.battle.round));
        replace_all(text, "LINES", "23");
    }
    if (text.size() > MAX_EXPRESSION_LENGTH) return DebugEval::error;

    EvalStatus status = evaluate_expression(program.registers, text, value);
    if (status == EvalBad || status == EvalDivideByZero) return DebugEval::error;
    if (status == EvalOverflow) {
        cdb_write(program, "Arithmetic overflow detected");
        cdb_write(program, "\n");
    }
    return DebugEval::ok;
}
