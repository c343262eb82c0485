#pragma once
// Infix arithmetic formulas (damage, prices...) from game data, evaluated to a double.
//
// Numbers are decimal with "." and no sign, exponent or white space; the operators are
// + - * / % ^ with ^ binding tightest and to the right; parentheses group. A leading "-" is the
// only unary minus. Division and remainder follow IEEE doubles: 1/0 is +inf, 0/0 and 5%0 NaN.
// Anything else malformed (letters, spaces, "1.2.3", an operator short of operands, unmatched
// parentheses, two values side by side such as "2(3)") is an error.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NBolan {
 public:
  // One item of the reverse Polish sequence: an operator character, or an operand's text.
  struct Item {
    char op = 0;  // 0 for an operand
    std::string_view operand;
  };

  static inline std::map<char, int> priorities;
  static constexpr const char* operators = "+-*/%^";

  // The value of the formula; on any error -1, with the line "表达式格式错误:" + expression.
  static double Calucate(std::string_view expression);
  // The same without the line; false on an error, so that a real -1 can be told from one.
  static bool TryCalucate(std::string_view expression, double& result);

  static void Init();
  // Shunting-yard conversion; nothing for unmatched parentheses. Operand texts are views into
  // `expression`, which must outlive the result.
  static std::optional<std::vector<Item>> PreOrderToPostOrder(std::string_view expression);
  static double Compute(double leftNum, double rightNum, char op);
  static bool IsOperator(char op);
  static bool IsLeftAssoc(char op);
};
