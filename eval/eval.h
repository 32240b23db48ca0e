// Integer expressions over 32-bit values with the 26 register letters:
// the only arithmetic on texts in the program.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/model.h"

enum EvalStatus : int {
    EvalOk = 0,            // well formed, fully evaluated
    EvalOverflow = 1,      // well formed; + - * left the 32-bit range (value wrapped)
    EvalBad = -1,          // not a well-formed expression
    EvalDivideByZero = -2, // division or remainder by zero
};

// Evaluates the whole text. `value` is meaningful for EvalOk and EvalOverflow.
// Register assignments take effect even when the status ends up negative.
EvalStatus evaluate_expression(Registers& registers, std::string_view text, int32_t& value);

// letter is "A" .. "Z".
void set_register(Registers& registers, char letter, int32_t value);
void clear_registers(Registers& registers);
