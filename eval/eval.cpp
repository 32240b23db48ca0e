// Placeholder until the evaluator lands.
#include "eval/eval.h"

EvalStatus evaluate_expression(Registers&, std::string_view, int32_t& value) {
    value = 0;
    return EvalBad;
}
void set_register(Registers& registers, char letter, int32_t value) {
    registers.value[letter - 'A'] = value;
}
void clear_registers(Registers& registers) { registers.value.fill(0); }
