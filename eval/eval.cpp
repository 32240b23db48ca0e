// The expression evaluator: a recursive-descent reader over the text that
// computes as it reads. Values are 32-bit two's complement; + - * wrap and
// report overflow, / and % by zero report division by zero and give 0, and a
// malformed part reports a bad expression. Nothing is printed: callers word
// their own messages from the status.
#include "eval/eval.h"

#include <cstddef>

namespace {

// Parentheses and assignments nest by recursion; beyond this depth the text
// is refused as bad rather than risking the stack on a hostile formula.
constexpr int MAX_NESTING = 2000;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Binary operators; the level says how tightly each binds (5 tightest).
enum class BinaryOp { Mul, Div, Mod, Add, Sub, Eq, Ne, Lt, Gt, Le, Ge, And, Or };

struct Evaluation {
    Registers& registers;
    std::string_view text;
    size_t pos = 0;
    int depth = 0;
    EvalStatus status = EvalOk;

    bool at_end() const { return pos >= text.size(); }
    char peek(size_t ahead = 0) const {
        return pos + ahead < text.size() ? text[pos + ahead] : '\0';
    }
    void skip_space() {
        while (!at_end() && is_space(text[pos])) ++pos;
    }

    // A malformed part replaces any status; so does a division by zero.
    void mark_bad() { status = EvalBad; }
    void mark_divide_by_zero() { status = EvalDivideByZero; }
    // An overflow is only noted while nothing worse has happened.
    void mark_overflow() {
        if (status == EvalOk) status = EvalOverflow;
    }
    // Stops reading: used where the text cannot be followed any further.
    void abandon() {
        mark_bad();
        pos = text.size();
    }

    int32_t wrap(int64_t exact) {
        if (exact < INT32_MIN || exact > INT32_MAX) mark_overflow();
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(exact)));
    }

    // The operator at the current position, if any, without consuming it.
    // Returns false at the end of the text or before ")"; a character that
    // begins no operator abandons the evaluation.
    bool read_operator(BinaryOp& op, int& level, size_t& width) {
        skip_space();
        if (at_end() || peek() == ')') return false;
        char c = peek(), n = peek(1);
        width = 1;
        switch (c) {
            case '*': op = BinaryOp::Mul, level = 5; return true;
            case '/': op = BinaryOp::Div, level = 5; return true;
            case '%': op = BinaryOp::Mod, level = 5; return true;
            case '+': op = BinaryOp::Add, level = 4; return true;
            case '-': op = BinaryOp::Sub, level = 4; return true;
            case '<':
                level = 3;
                if (n == '=')
                    op = BinaryOp::Le, width = 2;
                else
                    op = BinaryOp::Lt;
                return true;
            case '>':
                level = 3;
                if (n == '=')
                    op = BinaryOp::Ge, width = 2;
                else
                    op = BinaryOp::Gt;
                return true;
            case '=':
                if (n == '=') {
                    op = BinaryOp::Eq, level = 3, width = 2;
                    return true;
                }
                break;
            case '!':
                if (n == '=') {
                    op = BinaryOp::Ne, level = 3, width = 2;
                    return true;
                }
                break;
            case '&':
                if (n == '&') {
                    op = BinaryOp::And, level = 2, width = 2;
                    return true;
                }
                break;
            case '|':
                if (n == '|') {
                    op = BinaryOp::Or, level = 1, width = 2;
                    return true;
                }
                break;
            default: break;
        }
        abandon();
        return false;
    }

    int32_t apply(BinaryOp op, int32_t left, int32_t right) {
        switch (op) {
            case BinaryOp::Mul: return wrap(int64_t{left} * right);
            case BinaryOp::Add: return wrap(int64_t{left} + right);
            case BinaryOp::Sub: return wrap(int64_t{left} - right);
            case BinaryOp::Div:
                if (right == 0) {
                    mark_divide_by_zero();
                    return 0;
                }
                // The one unrepresentable quotient wraps like the other operators.
                return wrap(int64_t{left} / right);
            case BinaryOp::Mod:
                if (right == 0) {
                    mark_divide_by_zero();
                    return 0;
                }
                return static_cast<int32_t>(int64_t{left} % right);
            case BinaryOp::Eq: return left == right;
            case BinaryOp::Ne: return left != right;
            case BinaryOp::Lt: return left < right;
            case BinaryOp::Gt: return left > right;
            case BinaryOp::Le: return left <= right;
            case BinaryOp::Ge: return left >= right;
            case BinaryOp::And: return left != 0 && right != 0;
            case BinaryOp::Or: return left != 0 || right != 0;
        }
        return 0;
    }

    // A run of operators of `min_level` or tighter, grouped left to right
    // (precedence climbing). Both operands of && and || are always evaluated.
    int32_t expression(int min_level = 1) {
        int32_t left = operand();
        BinaryOp op;
        int level;
        size_t width;
        while (read_operator(op, level, width) && level >= min_level) {
            pos += width;
            int32_t right = expression(level + 1);
            left = apply(op, left, right);
        }
        return left;
    }

    // An operand with its unary prefixes. The prefixes are collected first
    // and applied innermost-first, so a long run of them costs no recursion.
    int32_t operand() {
        size_t prefix_start = pos;
        for (;;) {
            skip_space();
            char c = peek();
            if (c != '-' && c != '!' && c != '+') break;
            ++pos;
        }
        size_t prefix_end = pos;
        int32_t value = primary();
        for (size_t i = prefix_end; i > prefix_start; --i) {
            char c = text[i - 1];
            if (c == '-')
                value = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
            else if (c == '!')
                value = value == 0;
        }
        return value;
    }

    // A complete expression inside parentheses or after an assignment's "=".
    int32_t nested() {
        if (++depth > MAX_NESTING) {
            abandon();
            --depth;
            return 0;
        }
        int32_t value = expression();
        --depth;
        return value;
    }

    int32_t primary() {
        skip_space();
        if (at_end()) {
            mark_bad();
            return 0;
        }
        char c = peek();
        if (c == '(') {
            ++pos;
            int32_t value = nested();
            if (peek() == ')')
                ++pos;
            else
                mark_bad();  // missing ")": the text has run out
            return value;
        }
        if (is_letter(c)) {
            int index = (c >= 'a' ? c - 'a' : c - 'A');
            ++pos;
            size_t after_letter = pos;
            skip_space();
            if (peek() == '=' && peek(1) != '=') {
                ++pos;
                int32_t value = nested();
                registers.value[index] = value;
                registers.assigned |= 1u << index;
                return value;
            }
            pos = after_letter;
            if ((registers.assigned & (1u << index)) == 0) registers.read_unassigned |= 1u << index;
            return registers.value[index];
        }
        if (is_digit(c)) {
            // Digit runs beyond the 32-bit range wrap and count as overflow.
            uint32_t value = 0;
            bool too_big = false;
            while (is_digit(peek())) {
                uint64_t next = uint64_t{value} * 10 + static_cast<uint32_t>(peek() - '0');
                if (next > INT32_MAX) too_big = true;
                value = static_cast<uint32_t>(next);
                ++pos;
            }
            if (too_big) mark_overflow();
            return static_cast<int32_t>(value);
        }
        // Anything else cannot start an operand; it is left for the operator
        // position, which decides whether reading can go on.
        mark_bad();
        return 0;
    }
};

}  // namespace

EvalStatus evaluate_expression(Registers& registers, std::string_view text, int32_t& value) {
    Evaluation evaluation{registers, text};
    value = evaluation.expression();
    evaluation.skip_space();
    // Whatever is left over (a stray ")" at the outermost level) is bad.
    if (!evaluation.at_end()) evaluation.mark_bad();
    return evaluation.status;
}

void set_register(Registers& registers, char letter, int32_t value) {
    if (letter >= 'A' && letter <= 'Z') registers.value[letter - 'A'] = value;
}

void clear_registers(Registers& registers) {
    registers.value.fill(0);
}
