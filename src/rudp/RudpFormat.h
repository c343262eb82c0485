#pragma once
// Numbers as the sample's tools print them.
#include <string>

// `value` with `digits` significant digits and no trailing zeros: 0.97, 1.8, 24, 65.3.
std::string rudpSignificant(double value, int digits);
// Two significant digits, for times and round trips.
std::string rudpShort(double value);
// A whole number with thousands separators: 63,700.
std::string rudpGrouped(double value);
