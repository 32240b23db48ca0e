// The expression evaluator: values, statuses, precedence, registers and
// assignment, wraparound, and texts that must be refused.
#include "eval/eval.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of a table: a text with the status and value it must give. Where the status is an error,
// the 0 in the value column is only a filler.
struct EvalCase {
    const char* text;
    EvalStatus status;
    int32_t value;  // checked only for EvalOk and EvalOverflow
};

// Evaluates the rows in order against the caller's registers, so an assignment in one row is seen
// by the later ones and by the next call with the same registers. Reordering rows can therefore
// change their results.
void check_cases(Registers& registers, const std::initializer_list<EvalCase>& cases) {
    for (const EvalCase& c : cases) {
        // Starts from a number that no row expects, so an evaluation that reports success without
        // storing a value fails the comparison.
        int32_t value = 12345;
        EvalStatus status = evaluate_expression(registers, c.text, value);
        EXPECT_EQ(status, c.status) << "text: «" << c.text << "»";
        if (c.status == EvalOk || c.status == EvalOverflow) {
            EXPECT_EQ(value, c.value) << "text: «" << c.text << "»";
        }
    }
}

// Division drops the fraction towards zero and the remainder takes the sign of the left operand:
// -7/2 is -3 and -7%2 is -1. Operators of equal rank group from the left, so 1-2-3 is -4, and
// 3>2>1 becomes 1>1, which is 0. Unary operators bind tightest: "! 0 + 1" is (!0)+1 = 2.
TEST(Eval, ArithmeticAndPrecedence) {
    Registers registers;
    check_cases(registers, {
                               {"0", EvalOk, 0},
                               {"  42  ", EvalOk, 42},
                               {"7/2", EvalOk, 3},
                               {"-7/2", EvalOk, -3},
                               {"-7%2", EvalOk, -1},
                               {"7%-2", EvalOk, 1},
                               {"1-2-3", EvalOk, -4},
                               {"100/10/5", EvalOk, 2},
                               {"1-2*3-4", EvalOk, -9},
                               {"2*3+4*5", EvalOk, 26},
                               {"(1+2)*3", EvalOk, 9},
                               {"1<2==1", EvalOk, 1},
                               {"3>2>1", EvalOk, 0},
                               {"2<=2", EvalOk, 1},
                               {"3>=4", EvalOk, 0},
                               {"3!=4", EvalOk, 1},
                               {"1<2 && 2<1 || 1", EvalOk, 1},
                               {"0 || 0", EvalOk, 0},
                               {"5 && 7", EvalOk, 1},
                               {"!0", EvalOk, 1},
                               {"!7", EvalOk, 0},
                               {"--3", EvalOk, 3},
                               {"+-3", EvalOk, -3},
                               {"- \t 3", EvalOk, -3},
                               {"-(2+3)*2", EvalOk, -10},
                               {"! 0 + 1", EvalOk, 2},
                           });
}

// Results are reduced modulo 2^32 and read as signed. 46341*46341 is 2147488281, which is 4634
// past INT32_MAX and so wraps to a negative number, while 46340*46341 = 2147441940 still fits. The
// literal 4294967297 is 2^32 + 1 and leaves 1. The status tells the caller that wrapping took
// place, except for negation.
TEST(Eval, OverflowWrapsAndIsReported) {
    Registers registers;
    check_cases(registers, {
                               {"2147483647+1", EvalOverflow, INT32_MIN},
                               {"65536*65536", EvalOverflow, 0},
                               {"46341*46341", EvalOverflow, static_cast<int32_t>(2147488281u)},
                               {"46340*46341", EvalOk, 2147441940},
                               {"-2147483647-1", EvalOk, INT32_MIN},
                               {"-2147483647-2", EvalOverflow, INT32_MAX},
                               // Negation wraps silently.
                               {"-(-2147483647-1)", EvalOk, INT32_MIN},
                               // The unrepresentable quotient does not fail.
                               {"(-2147483647-1)/-1", EvalOverflow, INT32_MIN},
                               {"(-2147483647-1)%-1", EvalOk, 0},
                               // A digit run too big for 32 bits wraps with overflow.
                               {"4294967297", EvalOverflow, 1},
                           });
}

// Reading goes on after a division by zero, so in "1/0 + (" the syntax error found later replaces
// the first status. Overflow ranks below both errors, whichever comes first in the text.
TEST(Eval, BadTextsAndDivisionByZero) {
    Registers registers;
    // The single characters & and | are no operators, and a two-character operator cannot be split
    // by a blank, as "4 < = 5" shows. "1 = 2" is refused because only a register can be assigned
    // to. Nothing may follow a complete expression, which rules out "1 2", "1.5" and "0x10".
    check_cases(registers, {
                               {"5/0", EvalDivideByZero, 0},
                               {"5%0", EvalDivideByZero, 0},
                               // The later error is the one reported.
                               {"1/0 + (", EvalBad, 0},
                               {"(1+2", EvalBad, 0},
                               {"1+2)", EvalBad, 0},
                               {")", EvalBad, 0},
                               {"", EvalBad, 0},
                               {"   ", EvalBad, 0},
                               {"1 2", EvalBad, 0},
                               {"1 & 2", EvalBad, 0},
                               {"1 | 2", EvalBad, 0},
                               {"1 = 2", EvalBad, 0},
                               {"1 ! 2", EvalBad, 0},
                               {"1 a", EvalBad, 0},
                               {"1+", EvalBad, 0},
                               {"*2", EvalBad, 0},
                               {"0x10", EvalBad, 0},
                               {"1.5", EvalBad, 0},
                               {"4 < = 5", EvalBad, 0},
                               {"()", EvalBad, 0},
                               // An overflow never hides an error.
                               {"2147483647+1+5/0", EvalDivideByZero, 0},
                               {"5/0+2147483647+1", EvalDivideByZero, 0},
                           });
}

// Register names ignore case, and "x==5" is read as a comparison, not an assignment. An assignment
// takes everything to its right, even in the middle of a sum: "1+x=2*3" stores 6 in X and gives
// 1+6 = 7. It also groups from the right, so "a = b = 3" sets both registers.
TEST(Eval, RegistersAndAssignment) {
    Registers registers;
    check_cases(registers, {
                               {"x=5", EvalOk, 5},
                               {"X", EvalOk, 5},
                               {"x", EvalOk, 5},
                               {"x==5", EvalOk, 1},
                               {"x == 4", EvalOk, 0},
                               {"1+x=2*3", EvalOk, 7},
                               {"X", EvalOk, 6},
                               {"(x=2)*x", EvalOk, 4},
                               // Operands are read left to right: the first x is the old value.
                               {"x+(x=10)", EvalOk, 12},
                               {"a = b = 3", EvalOk, 3},
                               {"a+b", EvalOk, 6},
                           });
    // The last row that assigned to X was "x+(x=10)", which added the old 2 to the new 10.
    EXPECT_EQ(registers.value['X' - 'A'], 10);

    // Both operands of && and || are evaluated.
    check_cases(registers, {{"0 && (y=4)", EvalOk, 0}, {"0 && 1/0", EvalDivideByZero, 0}});
    // The left operand 0 already settles the && to 0, yet the assignment on the right has been
    // carried out.
    EXPECT_EQ(registers.value['Y' - 'A'], 4);
    check_cases(registers, {{"1 || (z=9)", EvalOk, 1}});
    // The same holds for ||, where the left operand 1 settles the result.
    EXPECT_EQ(registers.value['Z' - 'A'], 9);

    // Assignments stick even when the evaluation fails afterwards.
    check_cases(registers, {{"(q=8) 1", EvalBad, 0}, {"q", EvalOk, 8}});
    // The left operand stores 3 before the division on the right fails, and nothing is rolled
    // back.
    check_cases(registers, {{"(r=3)+1/0", EvalDivideByZero, 0}, {"r", EvalOk, 3}});
}

// Covers the same rule as "-(-2147483647-1)" with the value coming from a register. -INT32_MIN
// does not fit in 32 bits and wraps back to INT32_MIN, but the status stays EvalOk.
TEST(Eval, NegatingTheSmallestValueIsNotOverflow) {
    Registers registers;
    // Set directly because the value cannot be written as a plain literal: 2147483648 is already
    // too big for 32 bits.
    set_register(registers, 'X', INT32_MIN);
    check_cases(registers, {{"-x", EvalOk, INT32_MIN}});
}

// Evaluates the default score formula the way scoring uses it, with W as the number of warriors
// and S as the survivors. For two warriors a lone survivor gets 3/1 = 3, and two survivors get 3/2
// = 1 each after truncation.
TEST(Eval, ScoreFormulaWithSetRegisters) {
    Registers registers;
    set_register(registers, 'W', 2);
    set_register(registers, 'S', 1);
    check_cases(registers, {{"(W*W-1)/S", EvalOk, 3}});
    set_register(registers, 'S', 2);
    check_cases(registers, {{"(W*W-1)/S", EvalOk, 1}});
    // Clearing sets the registers back to 0, so the same formula now divides by zero.
    clear_registers(registers);
    check_cases(registers, {{"W+S", EvalOk, 0}, {"(W*W-1)/S", EvalDivideByZero, 0}});
}

TEST(Eval, HostileTextsAreSafe) {
    Registers registers;
    int32_t value = 0;
    // Deep nesting is refused, not a stack overflow.
    std::string deep(200000, '(');
    deep += "1";
    deep += std::string(200000, ')');
    // The parentheses are balanced, so it is the depth alone that gets this text refused.
    EXPECT_EQ(evaluate_expression(registers, deep, value), EvalBad);
    // A modest nesting is fine.
    std::string modest = std::string(100, '(') + "7" + std::string(100, ')');
    // A hundred levels must be accepted, so the nesting limit has to lie above that.
    EXPECT_EQ(evaluate_expression(registers, modest, value), EvalOk);
    EXPECT_EQ(value, 7);
    // Long runs of unary operators and long digit runs need no stack or buffer.
    std::string unary(1000001, '-');
    unary += "5";
    EXPECT_EQ(evaluate_expression(registers, unary, value), EvalOk);
    // The number of minus signs is odd, so after all pairs cancel one is left and the result is
    // -5.
    EXPECT_EQ(value, -5);
    std::string digits(100000, '9');
    // Only the status is checked here; the wrapped value of the hundred thousand digits is left
    // open.
    EXPECT_EQ(evaluate_expression(registers, digits, value), EvalOverflow);
    // A long chain of assignments nests and is refused past the limit.
    std::string chain;
    // Each "a=" takes the rest of the text as its right side, so every link adds a level of
    // nesting, unlike the unary signs above.
    for (int i = 0; i < 100000; ++i) chain += "a=";
    chain += "1";
    EXPECT_EQ(evaluate_expression(registers, chain, value), EvalBad);
    // An embedded NUL is just a bad character.
    EXPECT_EQ(evaluate_expression(registers, std::string_view("1\0", 2), value), EvalBad);
}

}  // namespace
