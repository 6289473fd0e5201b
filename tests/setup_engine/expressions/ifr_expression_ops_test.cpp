// The op-code families of the main evaluator, one table each: arithmetic
// and bitwise operators, comparisons across types, logic and CONDITIONAL,
// the string operations, and UNDEFINED with its propagation.
#include "expression_fixture.h"

namespace expr_test {
namespace {

// Short names for the type codes that the table rows expect in the result. Arithmetic rows expect
// kU64 whatever the operand widths: two UINT8 literals, 2 and 3, still add up to a UINT64 5.
constexpr uint8_t kU8 = EFI_IFR_TYPE_NUM_SIZE_8, kU16 = EFI_IFR_TYPE_NUM_SIZE_16, kU64 = EFI_IFR_TYPE_NUM_SIZE_64;
constexpr uint8_t kBool = EFI_IFR_TYPE_BOOLEAN, kStr = EFI_IFR_TYPE_STRING, kUndef = EFI_IFR_TYPE_UNDEFINED;
// All 64 bits set. The tables use it as the largest unsigned operand, as the wrapped result of 0 -
// 1, and as the answer of FIND when nothing is found.
constexpr uint64_t kOnes = ~0ull;

// Builds postfix order: the left operand is pushed first, so the right one is on top of the stack
// when the operator runs. For 17 / 5 the stream is 17, 5, DIVIDE; swapping the operands would give
// 0 instead of 3.
Ifr Binary(const Ifr &left, const Ifr &right, uint8_t op) { return Ifr().Then(left).Then(right).Op(op); }
Ifr U64(uint64_t v) { return Ifr().U64(v); }
// The parameter is a uint8_t, so a larger number would be cut to its low eight bits before it
// reaches the stream. Rows that depend on higher bits have to use U64 or one of the wider
// builders.
Ifr U8(uint8_t v) { return Ifr().U8(v); }

// Runs the rows in order against one fixture. The ASSERT inside returns from this helper only, so
// the first row with a wrong status skips the rest of its table, while wrong types or values are
// reported row by row.
void RunTable(ExpressionTest &test, const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The builder runs here and not when the table is made, because a row with strings needs the
    // fixture to get the string ids it puts into its op-codes.
    Outcome outcome = test.Eval(c.build(test));
    ASSERT_EQ(outcome.status, c.status);
    // A row that expects an error ends here, so the zeros in its type and number columns are
    // fillers and are not compared.
    if (EFI_ERROR(c.status)) continue;
    EXPECT_EQ(outcome.value.Type, c.type);
    // A non-null text decides the comparison and the number column is then ignored. An expected
    // empty string is u"" and not nullptr, so rows such as "mid at the end" still have their text
    // compared.
    if (c.text != nullptr) {
      // The result holds a string id, so the text behind the id is fetched and compared; the id
      // itself is not part of the expectation.
      EXPECT_EQ(test.Text(outcome.value.Value.string), std::u16string(c.text));
    } else if (c.type == kBool) {
      // A boolean is read through its own union member.
      EXPECT_EQ(outcome.value.Value.b, c.number);
    } else if (c.type != kUndef) {
      // An undefined result has no value to compare; for it the type check above is the whole
      // test.
      EXPECT_EQ(outcome.Number(), c.number);
    }
  }
}

// Results are taken modulo 2^64: all ones plus 2 gives 1, and 2^63 times 2 gives 0. Several
// operands have a meaningful upper half, to catch arithmetic that drops it: 3 * 0x100000002 must
// be 0x300000006, where a 32-bit right operand would give 6, and 10 / 0x100000002 must be 0, where
// a divisor cut to 2 would give 5.
TEST_F(ExpressionTest, ArithmeticAndBitwiseWorkOnAll64Bits) {
  // Division and modulo by zero succeed with an undefined result, while a string operand is an
  // error. The zero test has to look at the whole divisor: 0x100000000 has a zero low half, yet
  // 0x500000000 divided by it is 5. A shift by 64 must give 0, a case the evaluator has to treat
  // separately because C++ does not define such a shift on a 64-bit operand.
  RunTable(*this, {
      {"add", [](auto &) { return Binary(U8(2), U8(3), EFI_IFR_ADD_OP); }, EFI_SUCCESS, kU64, 5, nullptr},
      {"add wraps", [](auto &) { return Binary(U64(kOnes), U8(2), EFI_IFR_ADD_OP); }, EFI_SUCCESS, kU64, 1, nullptr},
      {"subtract wraps", [](auto &) { return Binary(U8(0), U8(1), EFI_IFR_SUBTRACT_OP); }, EFI_SUCCESS, kU64, kOnes,
       nullptr},
      {"multiply uses the whole right operand",
       [](auto &) { return Binary(U8(3), U64(0x100000002ull), EFI_IFR_MULTIPLY_OP); }, EFI_SUCCESS, kU64,
       0x300000006ull, nullptr},
      {"multiply wraps", [](auto &) { return Binary(U64(1ull << 63), U8(2), EFI_IFR_MULTIPLY_OP); }, EFI_SUCCESS, kU64,
       0, nullptr},
      {"divide", [](auto &) { return Binary(U8(17), U8(5), EFI_IFR_DIVIDE_OP); }, EFI_SUCCESS, kU64, 3, nullptr},
      {"divide by 2^32 + 2 is a 64-bit division",
       [](auto &) { return Binary(U8(10), U64(0x100000002ull), EFI_IFR_DIVIDE_OP); }, EFI_SUCCESS, kU64, 0, nullptr},
      {"divisor with zero low half is not zero",
       [](auto &) { return Binary(U64(0x500000000ull), U64(0x100000000ull), EFI_IFR_DIVIDE_OP); }, EFI_SUCCESS, kU64,
       5, nullptr},
      {"modulo", [](auto &) { return Binary(U8(17), U8(5), EFI_IFR_MODULO_OP); }, EFI_SUCCESS, kU64, 2, nullptr},
      {"divide by zero", [](auto &) { return Binary(U8(1), U8(0), EFI_IFR_DIVIDE_OP); }, EFI_SUCCESS, kUndef, 0,
       nullptr},
      {"modulo by zero", [](auto &) { return Binary(U8(1), Ifr().Op(EFI_IFR_ZERO_OP), EFI_IFR_MODULO_OP); },
       EFI_SUCCESS, kUndef, 0, nullptr},
      {"bitwise and", [](auto &) { return Binary(U8(0xF0), U8(0x3C), EFI_IFR_BITWISE_AND_OP); }, EFI_SUCCESS, kU64,
       0x30, nullptr},
      {"bitwise or", [](auto &) { return Binary(U8(0xF0), U8(0x0F), EFI_IFR_BITWISE_OR_OP); }, EFI_SUCCESS, kU64, 0xFF,
       nullptr},
      {"bitwise not", [](auto &) { return U8(0).Op(EFI_IFR_BITWISE_NOT_OP); }, EFI_SUCCESS, kU64, kOnes, nullptr},
      {"shift left", [](auto &) { return Binary(U8(1), U8(63), EFI_IFR_SHIFT_LEFT_OP); }, EFI_SUCCESS, kU64,
       1ull << 63, nullptr},
      {"shift left by 64", [](auto &) { return Binary(U8(1), U8(64), EFI_IFR_SHIFT_LEFT_OP); }, EFI_SUCCESS, kU64, 0,
       nullptr},
      {"shift right is logical", [](auto &) { return Binary(U64(kOnes), U8(60), EFI_IFR_SHIFT_RIGHT_OP); },
       EFI_SUCCESS, kU64, 0xF, nullptr},
      {"a boolean counts as a number", [](auto &) { return Binary(Ifr().True(), U8(1), EFI_IFR_ADD_OP); }, EFI_SUCCESS,
       kU64, 2, nullptr},
      {"a string is no number",
       [](auto &t) { return Binary(Ifr().Str(t.Str(u"1")), U8(1), EFI_IFR_ADD_OP); }, EFI_INVALID_PARAMETER, 0, 0,
       nullptr},
      {"constants", [](auto &) { return Binary(Ifr().Op(EFI_IFR_ONES_OP), Ifr().Op(EFI_IFR_ONE_OP), EFI_IFR_ADD_OP); },
       EFI_SUCCESS, kU64, 0, nullptr},
      {"version", [](auto &) { return Ifr().Op(EFI_IFR_VERSION_OP); }, EFI_SUCCESS, kU16, 0x0231, nullptr},
  });
}

// Integers of different widths compare by value, but a string never compares with an integer. An
// undefined operand is no error: the comparison succeeds and is itself undefined.
TEST_F(ExpressionTest, ComparisonsAcrossTypes) {
  // The operands are copied into the returned lambda, since it runs later inside RunTable, when
  // the parameters of this call are gone. Rows with strings cannot use this helper, because their
  // operands need the fixture.
  auto cmp = [](Ifr l, Ifr r, uint8_t op) { return [=](auto &) { return Binary(l, r, op); }; };
  // All ones against 1 tells unsigned from signed order: read as signed it would be -1 and not
  // greater. The string rows ask the fixture for each operand separately and expect the contents
  // to decide, so "abc" is less than "abd". An id without a string fails the comparison instead of
  // counting as empty text.
  RunTable(*this, {
      {"UINT8 equals UINT16", cmp(U8(3), Ifr().U16(3), EFI_IFR_EQUAL_OP), EFI_SUCCESS, kBool, 1, nullptr},
      {"not equal", cmp(U8(3), U8(4), EFI_IFR_NOT_EQUAL_OP), EFI_SUCCESS, kBool, 1, nullptr},
      {"integers compare unsigned", cmp(U64(kOnes), U8(1), EFI_IFR_GREATER_THAN_OP), EFI_SUCCESS, kBool, 1, nullptr},
      {"greater equal", cmp(U8(4), U8(4), EFI_IFR_GREATER_EQUAL_OP), EFI_SUCCESS, kBool, 1, nullptr},
      {"less than", cmp(Ifr().U32(70000), Ifr().U16(9), EFI_IFR_LESS_THAN_OP), EFI_SUCCESS, kBool, 0, nullptr},
      {"less equal", cmp(U8(9), Ifr().U16(9), EFI_IFR_LESS_EQUAL_OP), EFI_SUCCESS, kBool, 1, nullptr},
      {"booleans", cmp(Ifr().True(), Ifr().False(), EFI_IFR_GREATER_THAN_OP), EFI_SUCCESS, kBool, 1, nullptr},
      {"strings by content",
       [](auto &t) { return Binary(Ifr().Str(t.Str(u"abc")), Ifr().Str(t.Str(u"abc")), EFI_IFR_EQUAL_OP); },
       EFI_SUCCESS, kBool, 1, nullptr},
      {"strings order",
       [](auto &t) { return Binary(Ifr().Str(t.Str(u"abc")), Ifr().Str(t.Str(u"abd")), EFI_IFR_LESS_THAN_OP); },
       EFI_SUCCESS, kBool, 1, nullptr},
      {"string against integer",
       [](auto &t) { return Binary(Ifr().Str(t.Str(u"3")), U8(3), EFI_IFR_EQUAL_OP); }, EFI_INVALID_PARAMETER, 0, 0,
       nullptr},
      {"missing string", [](auto &t) { return Binary(Ifr().Str(0x7777), Ifr().Str(t.Str(u"x")), EFI_IFR_EQUAL_OP); },
       EFI_INVALID_PARAMETER, 0, 0, nullptr},
      {"undefined operand", cmp(Ifr().Op(EFI_IFR_UNDEFINED_OP), U8(1), EFI_IFR_EQUAL_OP), EFI_SUCCESS, kUndef, 0,
       nullptr},
  });
}

// AND, OR and NOT take booleans and do not convert integers, so TRUE AND 1 is an error. This
// differs from arithmetic, where a boolean counts as 0 or 1.
TEST_F(ExpressionTest, LogicConditionalAndUndefinedPropagation) {
  // CONDITIONAL finds its condition deepest: the pushes are condition, value for false, value for
  // true. With TRUE, 1, 2 the result is 2, and with FALSE it is 1. The chosen value keeps its own
  // type, hence UINT8 and not UINT64. An undefined condition makes the result undefined, but an
  // undefined value in the branch that is not taken does no harm.
  RunTable(*this, {
      {"and", [](auto &) { return Binary(Ifr().True(), Ifr().False(), EFI_IFR_AND_OP); }, EFI_SUCCESS, kBool, 0,
       nullptr},
      {"or", [](auto &) { return Binary(Ifr().True(), Ifr().False(), EFI_IFR_OR_OP); }, EFI_SUCCESS, kBool, 1, nullptr},
      {"not", [](auto &) { return Ifr().False().Op(EFI_IFR_NOT_OP); }, EFI_SUCCESS, kBool, 1, nullptr},
      {"and of an integer", [](auto &) { return Binary(Ifr().True(), U8(1), EFI_IFR_AND_OP); }, EFI_INVALID_PARAMETER,
       0, 0, nullptr},
      {"not of an integer", [](auto &) { return U8(0).Op(EFI_IFR_NOT_OP); }, EFI_INVALID_PARAMETER, 0, 0, nullptr},
      {"conditional true takes the top",
       [](auto &) { return Ifr().True().U8(1).U8(2).Op(EFI_IFR_CONDITIONAL_OP); }, EFI_SUCCESS, kU8, 2, nullptr},
      {"conditional false takes the other", [](auto &) { return Ifr().False().U8(1).U8(2).Op(EFI_IFR_CONDITIONAL_OP); },
       EFI_SUCCESS, kU8, 1, nullptr},
      {"conditional on an integer", [](auto &) { return Ifr().U8(1).U8(1).U8(2).Op(EFI_IFR_CONDITIONAL_OP); },
       EFI_INVALID_PARAMETER, 0, 0, nullptr},
      {"undefined", [](auto &) { return Ifr().Op(EFI_IFR_UNDEFINED_OP); }, EFI_SUCCESS, kUndef, 0, nullptr},
      {"undefined through and, not and add",
       [](auto &) {
         // Undefined AND TRUE stays undefined, NOT keeps it so, and adding 1 does too; each step
         // succeeds. If one step turned undefined into a plain value, the final type would show
         // it.
         return Ifr().Op(EFI_IFR_UNDEFINED_OP).True().Op(EFI_IFR_AND_OP).Op(EFI_IFR_NOT_OP).U8(1).Op(EFI_IFR_ADD_OP);
       },
       EFI_SUCCESS, kUndef, 0, nullptr},
      {"undefined condition", [](auto &) { return Ifr().Op(EFI_IFR_UNDEFINED_OP).U8(1).U8(2).Op(EFI_IFR_CONDITIONAL_OP); },
       EFI_SUCCESS, kUndef, 0, nullptr},
      {"undefined branch not taken", [](auto &) { return Ifr().True().Op(EFI_IFR_UNDEFINED_OP).U8(2).Op(EFI_IFR_CONDITIONAL_OP); },
       EFI_SUCCESS, kU8, 2, nullptr},
      {"dup", [](auto &) { return U8(21).Op(EFI_IFR_DUP_OP).Op(EFI_IFR_ADD_OP); }, EFI_SUCCESS, kU64, 42, nullptr},
  });
}

// String results come back as string ids, and positions and lengths as UINT64 numbers. The status
// for a wrong operand depends on the operator: TO_UPPER of an integer is EFI_UNSUPPORTED, LENGTH
// of an integer is EFI_INVALID_PARAMETER, and a missing string gives EFI_NOT_FOUND in TO_LOWER but
// EFI_INVALID_PARAMETER in TO_BOOLEAN.
TEST_F(ExpressionTest, StringOperations) {
  // Pushes one string operand. The rows capture this lambda by reference, which holds because
  // RunTable calls them before this test returns.
  auto s = [](ExpressionTest &t, const char16_t *text) { return Ifr().Str(t.Str(text)); };
  // Positions count from 0 at the start of the string: FIND of "bc" in "abcabc" from 2 gives 4,
  // not the distance 2. MID with index 4 and length 2^64 - 1 must be clamped, as their sum wraps
  // to 3. SPAN reads its second string as pairs of range ends: with "azAZ" and flag 1 it stops at
  // the first character outside, index 2 in "Ab1"; with flag 0 it stops at the first one inside. A
  // start at the end is an error for SPAN, but an empty string for MID.
  RunTable(*this, {
      {"to lower", [&](auto &t) { return s(t, u"MiXeD").Op(EFI_IFR_TO_LOWER_OP); }, EFI_SUCCESS, kStr, 0, u"mixed"},
      {"to upper", [&](auto &t) { return s(t, u"MiXeD").Op(EFI_IFR_TO_UPPER_OP); }, EFI_SUCCESS, kStr, 0, u"MIXED"},
      {"to upper of an integer", [](auto &) { return U8(1).Op(EFI_IFR_TO_UPPER_OP); }, EFI_UNSUPPORTED, 0, 0, nullptr},
      {"to lower of a missing string", [](auto &) { return Ifr().Str(0x7777).Op(EFI_IFR_TO_LOWER_OP); },
       EFI_NOT_FOUND, 0, 0, nullptr},
      {"catenate", [&](auto &t) { return s(t, u"left").Then(s(t, u"right")).Op(EFI_IFR_CATENATE_OP); }, EFI_SUCCESS,
       kStr, 0, u"leftright"},
      {"catenate a number", [&](auto &t) { return s(t, u"a").U8(1).Op(EFI_IFR_CATENATE_OP); }, EFI_UNSUPPORTED, 0, 0,
       nullptr},
      {"mid", [&](auto &t) { return s(t, u"abcdef").U8(2).U8(3).Op(EFI_IFR_MID_OP); }, EFI_SUCCESS, kStr, 0, u"cde"},
      {"mid at the end", [&](auto &t) { return s(t, u"abcdef").U8(6).U8(3).Op(EFI_IFR_MID_OP); }, EFI_SUCCESS, kStr, 0,
       u""},
      {"mid past the end", [&](auto &t) { return s(t, u"abcdef").U8(4).U64(kOnes).Op(EFI_IFR_MID_OP); }, EFI_SUCCESS,
       kStr, 0, u"ef"},
      {"mid of length 0", [&](auto &t) { return s(t, u"abcdef").U8(1).U8(0).Op(EFI_IFR_MID_OP); }, EFI_SUCCESS, kStr,
       0, u""},
      {"find", [&](auto &t) { return s(t, u"abcabc").Then(s(t, u"bc")).U8(2).Op(EFI_IFR_FIND_OP, {0}); }, EFI_SUCCESS,
       kU64, 4, nullptr},
      {"find none", [&](auto &t) { return s(t, u"abc").Then(s(t, u"x")).U8(0).Op(EFI_IFR_FIND_OP, {0}); },
       EFI_SUCCESS, kU64, kOnes, nullptr},
      {"find is case-sensitive", [&](auto &t) { return s(t, u"abc").Then(s(t, u"B")).U8(0).Op(EFI_IFR_FIND_OP, {0}); },
       EFI_SUCCESS, kU64, kOnes, nullptr},
      {"find ignoring case", [&](auto &t) { return s(t, u"abc").Then(s(t, u"B")).U8(0).Op(EFI_IFR_FIND_OP, {1}); },
       EFI_SUCCESS, kU64, 1, nullptr},
      {"find from past the end", [&](auto &t) { return s(t, u"abc").Then(s(t, u"a")).U8(9).Op(EFI_IFR_FIND_OP, {0}); },
       EFI_SUCCESS, kU64, kOnes, nullptr},
      {"find with a bad format", [&](auto &t) { return s(t, u"abc").Then(s(t, u"a")).U8(0).Op(EFI_IFR_FIND_OP, {2}); },
       EFI_UNSUPPORTED, 0, 0, nullptr},
      {"token", [&](auto &t) { return s(t, u"a,b,c").Then(s(t, u",")).U8(1).Op(EFI_IFR_TOKEN_OP); }, EFI_SUCCESS, kStr,
       0, u"b"},
      {"token past the last", [&](auto &t) { return s(t, u"a,b,c").Then(s(t, u",")).U8(3).Op(EFI_IFR_TOKEN_OP); },
       EFI_SUCCESS, kStr, 0, u""},
      {"token at any delimiter", [&](auto &t) { return s(t, u"a,b;c").Then(s(t, u";,")).U8(2).Op(EFI_IFR_TOKEN_OP); },
       EFI_SUCCESS, kStr, 0, u"c"},
      {"span to first outside",
       [&](auto &t) { return s(t, u"Ab1").Then(s(t, u"azAZ")).U8(0).Op(EFI_IFR_SPAN_OP, {1}); }, EFI_SUCCESS, kU64, 2,
       nullptr},
      {"span to first inside", [&](auto &t) { return s(t, u"12x4").Then(s(t, u"az")).U8(0).Op(EFI_IFR_SPAN_OP, {0}); },
       EFI_SUCCESS, kU64, 2, nullptr},
      {"span without a stop gives the length",
       [&](auto &t) { return s(t, u"123").Then(s(t, u"az")).U8(1).Op(EFI_IFR_SPAN_OP, {0}); }, EFI_SUCCESS, kU64, 3,
       nullptr},
      {"span from past the end", [&](auto &t) { return s(t, u"abc").Then(s(t, u"az")).U8(3).Op(EFI_IFR_SPAN_OP, {0}); },
       EFI_UNSUPPORTED, 0, 0, nullptr},
      {"span with an unpaired range",
       [&](auto &t) { return s(t, u"abc").Then(s(t, u"azA")).U8(0).Op(EFI_IFR_SPAN_OP, {0}); }, EFI_SUCCESS, kUndef, 0,
       nullptr},
      {"length", [&](auto &t) { return s(t, u"four").Op(EFI_IFR_LENGTH_OP); }, EFI_SUCCESS, kU64, 4, nullptr},
      {"length of a number", [](auto &) { return U8(4).Op(EFI_IFR_LENGTH_OP); }, EFI_INVALID_PARAMETER, 0, 0, nullptr},
      {"to string hex", [](auto &) { return U8(10).Op(EFI_IFR_TO_STRING_OP, {2}); }, EFI_SUCCESS, kStr, 0, u"a"},
      {"to string upper hex", [](auto &) { return U8(255).Op(EFI_IFR_TO_STRING_OP, {3}); }, EFI_SUCCESS, kStr, 0,
       u"FF"},
      {"to string unsigned", [](auto &) { return U64(kOnes).Op(EFI_IFR_TO_STRING_OP, {0}); }, EFI_SUCCESS, kStr, 0,
       u"18446744073709551615"},
      {"to string signed", [](auto &) { return U64(kOnes).Op(EFI_IFR_TO_STRING_OP, {1}); }, EFI_SUCCESS, kStr, 0,
       u"-1"},
      {"to string of true", [](auto &) { return Ifr().True().Op(EFI_IFR_TO_STRING_OP, {0}); }, EFI_SUCCESS, kStr, 0,
       u"True"},
      {"to string bad format", [](auto &) { return U8(1).Op(EFI_IFR_TO_STRING_OP, {9}); }, EFI_UNSUPPORTED, 0, 0,
       nullptr},
      {"to uint of hex", [&](auto &t) { return s(t, u"0x1f").Op(EFI_IFR_TO_UINT_OP); }, EFI_SUCCESS, kU64, 31, nullptr},
      {"to uint of decimal", [&](auto &t) { return s(t, u"123").Op(EFI_IFR_TO_UINT_OP); }, EFI_SUCCESS, kU64, 123,
       nullptr},
      {"to uint of a boolean", [](auto &) { return Ifr().True().Op(EFI_IFR_TO_UINT_OP); }, EFI_SUCCESS, kU64, 1,
       nullptr},
      {"to boolean of a number", [](auto &) { return U8(7).Op(EFI_IFR_TO_BOOLEAN_OP); }, EFI_SUCCESS, kBool, 1,
       nullptr},
      {"to boolean of True", [&](auto &t) { return s(t, u"True").Op(EFI_IFR_TO_BOOLEAN_OP); }, EFI_SUCCESS, kBool, 1,
       nullptr},
      {"to boolean of false", [&](auto &t) { return s(t, u"false").Op(EFI_IFR_TO_BOOLEAN_OP); }, EFI_SUCCESS, kBool, 0,
       nullptr},
      {"to boolean of another string", [&](auto &t) { return s(t, u"yes").Op(EFI_IFR_TO_BOOLEAN_OP); }, EFI_SUCCESS,
       kUndef, 0, nullptr},
      {"to boolean of a missing string", [](auto &) { return Ifr().Str(0x7777).Op(EFI_IFR_TO_BOOLEAN_OP); },
       EFI_INVALID_PARAMETER, 0, 0, nullptr},
      {"string ref2 of an existing id", [](auto &) { return Ifr().U16(1).Op(EFI_IFR_STRING_REF2_OP); }, EFI_SUCCESS,
       kStr, 0, u"seed"},
      {"string ref2 of a missing id", [](auto &) { return Ifr().U16(0x7777).Op(EFI_IFR_STRING_REF2_OP); }, EFI_SUCCESS,
       kStr, 0, u""},
      {"string ref2 above 0xFFFF", [](auto &) { return Ifr().U32(0x10000).Op(EFI_IFR_STRING_REF2_OP); },
       EFI_NOT_FOUND, 0, 0, nullptr},
      {"undefined operand of mid", [&](auto &t) { return s(t, u"abc").Op(EFI_IFR_UNDEFINED_OP).U8(1).Op(EFI_IFR_MID_OP); },
       EFI_SUCCESS, kUndef, 0, nullptr},
  });
}

// The pattern is pushed before the string, so the string is popped first. The "a*c" row fixes this
// order: with the roles swapped, the pattern "abc" would not match the text "a*c".
TEST_F(ExpressionTest, MatchUsesTheFirstPoppedAsTheString) {
  auto s = [](ExpressionTest &t, const char16_t *text) { return Ifr().Str(t.Str(text)); };
  // The pattern is a wildcard that has to cover the whole string: "b*" does not match "abc",
  // although a regular expression search would find the b inside it.
  RunTable(*this, {
      {"pattern matches", [&](auto &t) { return s(t, u"a*c").Then(s(t, u"abc")).Op(EFI_IFR_MATCH_OP); }, EFI_SUCCESS,
       kBool, 1, nullptr},
      {"pattern does not match", [&](auto &t) { return s(t, u"b*").Then(s(t, u"abc")).Op(EFI_IFR_MATCH_OP); },
       EFI_SUCCESS, kBool, 0, nullptr},
      {"a number", [&](auto &t) { return s(t, u"b*").U8(1).Op(EFI_IFR_MATCH_OP); }, EFI_UNSUPPORTED, 0, 0, nullptr},
  });
}

// A Regular Expression instance of one syntax that records its calls and
// answers "matched" when the string equals the pattern.
struct FakeRegex {
  // The two functions behind this table ignore the protocol pointer they are given and reach the
  // object through gFakeRegex instead.
  EFI_REGULAR_EXPRESSION_PROTOCOL protocol;
  // Copies of the last arguments, so the test can look at them after the call has returned.
  std::u16string lastString, lastPattern;
  // Counts each call that arrives, including one that is refused for its syntax.
  int calls = 0;
};
// Has to be set before the protocol is called, as FakeMatch writes through it without a check. It
// points to a local of the test and is valid only while that test runs.
FakeRegex *gFakeRegex;
// The one syntax that FakeInfo lists and FakeMatch accepts.
constexpr EFI_GUID kSyntax = EFI_GUID_INIT(0x5F05B20F, 0x4A56, 0xC231, 0xFA, 0x0B, 0xA7, 0xB1, 0xF1, 0x10, 0x04, 0x1D);
// A syntax the fake does not list, for the case where no instance fits.
constexpr EFI_GUID kOtherSyntax = EFI_GUID_INIT(0x9A473A4A, 0x4CEB, 0xB95A, 0x41, 0x5E, 0x5B, 0xA0, 0xBC, 0x63, 0x9B, 0x2E);

// Plain equality stands in for matching, so the outcome depends only on which strings arrive, and
// the recorded pair shows which argument was which.
EFI_STATUS EFIAPI FakeMatch(EFI_REGULAR_EXPRESSION_PROTOCOL *, CHAR16 *string, CHAR16 *pattern,
                            EFI_REGEX_SYNTAX_TYPE *syntax, BOOLEAN *result, EFI_REGEX_CAPTURE **captures,
                            UINTN *count) {
  // Counted before the syntax check, so that even a refused call would show up in the total.
  gFakeRegex->calls++;
  gFakeRegex->lastString = string;
  gFakeRegex->lastPattern = pattern;
  // A foreign syntax leaves the result untouched; the caller may read it only on success.
  if (!(*syntax == kSyntax)) return EFI_UNSUPPORTED;
  *result = gFakeRegex->lastString == gFakeRegex->lastPattern;
  // Both capture outputs are optional. A caller that asks for them gets a null list and a count of
  // 0, so there is nothing to free.
  if (captures != nullptr) *captures = nullptr;
  if (count != nullptr) *count = 0;
  return EFI_SUCCESS;
}
// Follows the usual UEFI size negotiation in bytes: a buffer that is too small gets the needed
// size back and no data, and the caller repeats the call with enough room. One GUID makes that
// size 16.
EFI_STATUS EFIAPI FakeInfo(EFI_REGULAR_EXPRESSION_PROTOCOL *, UINTN *size, EFI_REGEX_SYNTAX_TYPE *list) {
  if (*size < sizeof(EFI_GUID)) {
    *size = sizeof(EFI_GUID);
    // The list is not touched on this path, so a first call with size 0 may pass a null list.
    return EFI_BUFFER_TOO_SMALL;
  }
  *size = sizeof(EFI_GUID);
  // Written only once the size is known to hold one entry.
  list[0] = kSyntax;
  return EFI_SUCCESS;
}

// Covers the three outcomes of MATCH2: no instance at all, an instance that lists the syntax, and
// an instance that does not. The first and last succeed with an undefined value and are not
// errors.
TEST_F(ExpressionTest, Match2GoesToARegularExpressionInstanceOfItsSyntax) {
  // Pushes the pattern first and the string second, as for MATCH, and puts the syntax GUID into
  // the op-code itself.
  auto match2 = [this](const EFI_GUID &syntax, const char16_t *pattern, const char16_t *string) {
    // The GUID goes in as its 16 bytes in memory order; one past the object is the end of the
    // range.
    std::vector<uint8_t> guid(reinterpret_cast<const uint8_t *>(&syntax), reinterpret_cast<const uint8_t *>(&syntax + 1));
    return Eval(Ifr().Str(Str(pattern)).Str(Str(string)).Op(EFI_IFR_MATCH2_OP, guid));
  };
  // Has to run before the fake is installed. The two strings are equal, so a built-in comparison
  // would answer true here instead of undefined.
  Outcome none = match2(kSyntax, u"x", u"x");
  ASSERT_EQ(none.status, EFI_SUCCESS);
  EXPECT_EQ(none.value.Type, kUndef) << "no instance: undefined";

  // The initializer follows the member order of FakeRegex, and of the protocol inside it: the
  // match function comes before the info function.
  FakeRegex fake{{FakeMatch, FakeInfo}, {}, {}, 0};
  gFakeRegex = &fake;
  // A null handle asks the firmware to create one; the same handle is needed to uninstall the
  // protocol at the end.
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &EFI_REGULAR_EXPRESSION_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                          &fake.protocol),
            EFI_SUCCESS);
  Outcome hit = match2(kSyntax, u"abc", u"abc");
  ASSERT_EQ(hit.status, EFI_SUCCESS);
  EXPECT_EQ(hit.value.Type, kBool);
  EXPECT_EQ(hit.value.Value.b, 1);
  // Two different strings, so that the recorded arguments can tell the string from the pattern.
  Outcome miss = match2(kSyntax, u"pat", u"str");
  ASSERT_EQ(miss.status, EFI_SUCCESS);
  EXPECT_EQ(miss.value.Value.b, 0);
  EXPECT_EQ(fake.lastString, u"str") << "the first popped is the string";
  EXPECT_EQ(fake.lastPattern, u"pat");
  // Equal strings again: had the call reached a matcher by mistake, the counter below would be 3.
  Outcome other = match2(kOtherSyntax, u"x", u"x");
  EXPECT_EQ(other.value.Type, kUndef) << "an unlisted syntax is not sent";
  // Only the hit and the miss arrived.
  EXPECT_EQ(fake.calls, 2);
  // The installed interface points into the local fake, so it has to go before the fake leaves
  // scope.
  ASSERT_EQ(gBS->UninstallProtocolInterface(handle, &EFI_REGULAR_EXPRESSION_PROTOCOL_GUID, &fake.protocol),
            EFI_SUCCESS);
}

}  // namespace
}  // namespace expr_test
