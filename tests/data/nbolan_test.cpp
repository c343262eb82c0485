// Formula evaluation: the documented results, every malformed form, deep nesting, and agreement
// with an independent parser on random formulas.
#include "data/NBolan.h"

#include <gtest/gtest.h>
#include <muParser.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "engine/core/log.h"
#include "base/LogUtil.h"

namespace {

// Each test runs with error logging on and a capture open, so it can tell a silent evaluation from
// one that reports. The switches are static state and are reset before and after.
class NBolanTest : public testing::Test {
 protected:
  void SetUp() override {
    LogUtil::ResetForTests();
    LogUtil::mLogError = true;
  }
  void TearDown() override { LogUtil::ResetForTests(); }
  engine::LogCapture log;
};

bool sameDouble(double a, double b) {
  // NaN is not equal to itself, so 0/0 needs the first half. Other values must match exactly, with
  // no tolerance.
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace

TEST_F(NBolanTest, ValuesOfWellFormedFormulas) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The chains fix the grouping: 8/2/2 is (8/2)/2 = 2 and 8-2-2 is 4, both from the left, while
  // 2^3^2 goes from the right.
  struct Case {
    const char* formula;
    double value;
  } cases[] = {
      {"1+2*3", 7},      {"(1+2)*3", 9},  {"2^3^2", 512},         {"7%4", 3},   {"-5+2", -3},
      {"8/2/2", 2},      {"8-2-2", 4},    {"1/0", inf},           {"0/0", nan}, {"5%0", nan},
      {"-7%4", -3},      {"1.5*2", 3},    {".5+1.", 1.5},         {"-1", -1},   {"((2))", 2},
      {"2*(3+4)^2", 98}, {"10-4/2*3", 4}, {"0.1+0.2", 0.1 + 0.2},
  };
  for (const auto& c : cases) {
    double v = NBolan::Calucate(c.formula);
    EXPECT_TRUE(sameDouble(v, c.value)) << c.formula << " = " << v;
    double t = 0;
    EXPECT_TRUE(NBolan::TryCalucate(c.formula, t)) << c.formula;
  }
  // The streamed text is evaluated only when the check fails, and then there is a line for front()
  // to return.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
}

TEST_F(NBolanTest, MalformedFormulasGiveMinusOneAndTheLine) {
  // A minus is accepted at the very start of a formula but not after an operator or "(", so "2*-3"
  // and "(-3)" fail. A leading plus, blanks and exponents such as "1e5" are refused as well.
  const char* cases[] = {
      "",     "2*-3",  "(-3)", "1(2+3", "1(2)3)", "2(3)", ")",    "(",     "1+",
      "*1",   "1 + 2", "a+1",  "1.2.3", "1e5",    "inf",  "#",    "1)+(2", "()",
      "2^-1", "+1",    " 1",   "1,5",   "--1",    "1++2", "(1+2", "1+2)",
  };
  for (const char* formula : cases) {
    // Cleared per formula, so that the count of one line below belongs to this formula alone.
    log.clear();
    EXPECT_EQ(NBolan::Calucate(formula), -1) << formula;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << formula;
    // Compared from the sixth character on; the formula must follow the message unchanged.
    EXPECT_EQ(lines[0].text.substr(5), std::string("[Error]表达式格式错误:") + formula);
    double r = 42;
    EXPECT_FALSE(NBolan::TryCalucate(formula, r)) << formula;
    EXPECT_EQ(r, 42) << "a failed evaluation leaves the result alone";
  }
  // A real -1 is not an error.
  double r = 0;
  EXPECT_TRUE(NBolan::TryCalucate("1-2", r));
  EXPECT_EQ(r, -1);
}

TEST_F(NBolanTest, DeepNestingNeedsNoRecursion) {
  // A parser that called itself for each parenthesis would need 100000 nested calls here.
  const size_t depth = 100000;
  std::string formula(depth, '(');
  formula += "1+2";
  formula.append(depth, ')');
  formula += "*3";
  EXPECT_EQ(NBolan::Calucate(formula), 9);
  // Takes "*3" off again, then adds a "(" in front: 100001 opening against 100000 closing ones.
  formula.pop_back();
  formula.pop_back();
  formula.insert(0, "(");
  double r = 0;
  EXPECT_FALSE(NBolan::TryCalucate(formula, r));  // one "(" too many
}

TEST_F(NBolanTest, PostOrderKeepsOperandTextAndOperatorOrder) {
  auto items = NBolan::PreOrderToPostOrder("-12.5+3*(4-1)^2^1");
  ASSERT_TRUE(items);
  std::string rpn;
  for (const auto& item : *items) {
    // A nonzero op marks an operator; otherwise the item carries its operand as text.
    rpn += item.op ? std::string(1, item.op) : std::string(item.operand);
    rpn += ' ';
  }
  // The leading minus is written as a subtraction from 0. "2 1 ^" comes before the second "^"
  // because powers group to the right, so the whole is -12.5 + 3 × 3^2 = 14.5.
  EXPECT_EQ(rpn, "0 12.5 - 3 4 1 - 2 1 ^ ^ * + ");
  EXPECT_FALSE(NBolan::PreOrderToPostOrder("(1"));
  EXPECT_FALSE(NBolan::PreOrderToPostOrder("1)"));
  EXPECT_TRUE(NBolan::IsOperator('%') && !NBolan::IsOperator('(') && !NBolan::IsOperator(0));
  EXPECT_TRUE(NBolan::IsLeftAssoc('%') && !NBolan::IsLeftAssoc('^'));
  // An unknown operator gives 0.
  EXPECT_EQ(NBolan::Compute(1, 2, '?'), 0);
}

namespace {

// A random formula of + - * / ^ and parentheses over small integers and decimals, no unary minus.
std::string randomFormula(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, 9);
  auto operand = [&] {
    int kind = pick(rng);
    // A kind of 7 to 9 adds a tens digit, for values up to 99; kind 0 adds one decimal, for values
    // up to 9.9.
    std::string s = std::to_string(pick(rng) + (kind > 6 ? 10 * pick(rng) : 0));
    if (kind == 0) s += "." + std::to_string(pick(rng));
    return s;
  };
  // Each level lowers depth by one, so depth 4 gives at most 16 operands.
  if (depth == 0 || pick(rng) < 3) return operand();
  static const char ops[] = "+-*/^";
  std::string left = randomFormula(rng, depth - 1);
  std::string right = randomFormula(rng, depth - 1);
  char op = ops[std::uniform_int_distribution<int>(0, 4)(rng)];
  // The parts are joined without parentheses of their own, so precedence decides the meaning:
  // "1+2" and "3" joined by * read as 1+(2*3). That is what puts the parser's grouping to the
  // test.
  std::string s = left + op + right;
  return pick(rng) < 4 ? "(" + s + ")" : s;
}

}  // namespace

TEST_F(NBolanTest, AgreesWithAnIndependentParserOnRandomFormulas) {
  // KL_FORMULA_TRIALS raises the count for a long trial.
  long trials = 3000;
  if (const char* env = std::getenv("KL_FORMULA_TRIALS")) trials = std::atol(env);
  // The fixed seed repeats the same formulas on each run with the same library, so a failure can
  // be reproduced.
  std::mt19937 rng(20);
  mu::Parser reference;
  long compared = 0;
  for (long i = 0; i < trials; ++i) {
    std::string formula = randomFormula(rng, 4);
    reference.SetExpr(formula);
    double expected = reference.Eval();
    double got = 0;
    ASSERT_TRUE(NBolan::TryCalucate(formula, got)) << formula;
    // Overflow to infinity and NaN results count as agreement when both parsers give them.
    ASSERT_TRUE(sameDouble(got, expected)) << formula << ": " << got << " vs " << expected;
    ++compared;
  }
  EXPECT_EQ(compared, trials);
}
