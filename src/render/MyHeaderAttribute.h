#pragma once
// A coloured header over a group of settings fields in the settings editor.
// It only describes the header; nothing reads it at run time.
#include <string>
#include <utility>

#include "engine/core/math.h"

class MyHeaderAttribute {
 public:
  std::string header;
  engine::Color color{1, 235.0f / 255.0f, 4.0f / 255.0f, 1};
  int fontSize = 13;

  explicit MyHeaderAttribute(std::string header) : header(std::move(header)) {}
  MyHeaderAttribute(std::string header, engine::Color color)
      : header(std::move(header)), color(color) {}
  MyHeaderAttribute(std::string header, engine::Color color, int fontSize)
      : header(std::move(header)), color(color), fontSize(fontSize) {}
};
