#pragma once

#include "office_engine/base/engine_exception.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

// Declaration order is the kinds' index order.
enum class FormulaTokenKind { number, string, boolTrue, boolFalse, name, cell, range, op, comma, lparen, rparen, eof };

struct FormulaToken {
    FormulaTokenKind kind;
    std::u16string text;
    std::optional<double> number; // number tokens only
    int32_t start = 0;            // offsets in the text as given, a leading "=" included
    int32_t end = 0;
};

// A number literal that is no decimal number ("1e", "1.2.3"): message "Invalid double", with the
// offending text kept for the formula's error result.
class InvalidNumberException : public FormatException {
public:
    explicit InvalidNumberException(std::u16string source)
        : FormatException("Invalid double"), source_(std::move(source)) {}
    const std::u16string& source() const noexcept { return source_; }
    std::string toString() const override;

private:
    std::u16string source_;
};

// Splits one formula, typed ("=SUM(A1)") or as stored in a package ("SUM(A1)"), into tokens whose
// positions address the text as given. Every text tokenizes; only a malformed number fails.
class FormulaLexer {
public:
    explicit FormulaLexer(std::u16string_view text);

    // The tokens in order, ending with one eof token.
    std::vector<FormulaToken> tokenize();

    // The kind a name-like text takes: TRUE/FALSE, a range, a cell, or a name (the classification
    // of references is shared with the reference shifter and scanner).
    static FormulaTokenKind classify(std::u16string_view text);
    static bool isCellText(std::u16string_view text);
    static bool isRangeText(std::u16string_view text);

private:
    FormulaToken token(FormulaTokenKind kind, std::u16string text, size_t start, size_t end) const;
    FormulaToken readString();
    FormulaToken readQuoted();
    FormulaToken readNumber();
    FormulaToken readName();
    FormulaToken readOperator();
    bool isIdentifierStart(size_t at) const;

    std::u16string_view source_;
    int32_t offset_ = 0;
    size_t pos_ = 0;
};

} // namespace kivo::sheet
