/*
 * Evaluates a formula in two passes: the text is reordered into postfix with a stack of pending
 * operators, then the postfix items are run over a stack of doubles. Unmatched parentheses are
 * caught in the first pass, bad numbers and missing or surplus operands in the second. Both passes
 * first make sure that the shared priority table is filled, since looking up a character that
 * isn't in it throws.
 */
#include "data/NBolan.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "base/LogUtil.h"

namespace {

constexpr char kBottom = '#';

bool isOperandChar(char c) {
  return (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

void NBolan::Init() {
  if (!priorities.empty()) return;
  priorities = {{'#', -1}, {'(', -1}, {')', -1}, {'+', 0}, {'-', 0},
                {'*', 1},  {'/', 1},  {'%', 1},  {'^', 2}};
}

bool NBolan::IsOperator(char op) {
  // strchr also finds the terminating zero, so 0 has to be excluded first.
  return op != 0 && std::strchr(operators, op) != nullptr;
}

bool NBolan::IsLeftAssoc(char op) {
  return op == '+' || op == '-' || op == '*' || op == '/' || op == '%';
}

double NBolan::Compute(double leftNum, double rightNum, char op) {
  switch (op) {
    case '+':
      return leftNum + rightNum;
    case '-':
      return leftNum - rightNum;
    case '*':
      return leftNum * rightNum;
    case '/':
      return leftNum / rightNum;
    case '%':
      return std::fmod(leftNum, rightNum);
    case '^':
      return std::pow(leftNum, rightNum);
    default:
      return 0;
  }
}

std::optional<std::vector<NBolan::Item>> NBolan::PreOrderToPostOrder(std::string_view expression) {
  Init();
  auto priority = [](char c) { return priorities.at(c); };
  std::vector<Item> output;
  std::vector<char> stack{kBottom};
  // A leading minus subtracts from an implied zero.
  if (!expression.empty() && expression.front() == '-') output.push_back({0, "0"});
  for (size_t i = 0; i < expression.size();) {
    char ch = expression[i];
    if (ch == '(') {
      stack.push_back(ch);
      ++i;
    } else if (IsOperator(ch)) {
      // Operators of equal rank are popped only when grouping to the left: 8-3-2 becomes 8 3 - 2
      // -, giving 3, while 2^3^2 becomes 2 3 2 ^ ^, giving 512.
      int p = priority(ch);
      bool left = IsLeftAssoc(ch);
      while (IsOperator(stack.back()) &&
             (left ? p <= priority(stack.back()) : p < priority(stack.back()))) {
        output.push_back({stack.back(), {}});
        stack.pop_back();
      }
      stack.push_back(ch);
      ++i;
    } else if (ch == ')') {
      // Down to the matching "(", never past the bottom marker.
      while (stack.back() != '(') {
        if (stack.back() == kBottom) return std::nullopt;
        output.push_back({stack.back(), {}});
        stack.pop_back();
      }
      stack.pop_back();
      ++i;
    } else {
      // The first character is taken whatever it is, so a letter or space becomes an operand that
      // fails later as a number.
      size_t end = i + 1;
      while (end < expression.size() && isOperandChar(expression[end])) ++end;
      output.push_back({0, expression.substr(i, end - i)});
      i = end;
    }
  }
  while (stack.back() != kBottom) {
    if (stack.back() == '(') return std::nullopt;
    output.push_back({stack.back(), {}});
    stack.pop_back();
  }
  return output;
}

bool NBolan::TryCalucate(std::string_view expression, double& result) {
  Init();
  auto items = PreOrderToPostOrder(expression);
  if (!items) return false;
  std::vector<double> values;
  values.reserve(items->size());
  for (const Item& item : *items) {
    if (item.op) {
      if (values.size() < 2) return false;
      double right = values.back();
      values.pop_back();
      values.back() = Compute(values.back(), right, item.op);
      continue;
    }
    double v = 0;
    const char* end = item.operand.data() + item.operand.size();
    auto r = std::from_chars(item.operand.data(), end, v, std::chars_format::fixed);
    // The whole text must be used up: "1.2.3" stops after 1.2 and is refused.
    if (r.ec != std::errc() || r.ptr != end) return false;
    values.push_back(v);
  }
  // An empty formula leaves no value, and 2(3) leaves two.
  if (values.size() != 1) return false;
  result = values.back();
  return true;
}

double NBolan::Calucate(std::string_view expression) {
  double result = 0;
  if (TryCalucate(expression, result)) return result;
  LogUtil::LogError("表达式格式错误:", expression);
  return -1;
}
