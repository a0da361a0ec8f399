// Engineering functions: conversions between binary, octal, decimal and
// hexadecimal (ten digits, negative numbers in two's complement), bitwise
// operations, DELTA and GESTEP, and CONVERT between units of measure.

#include "kit/formula/functions/common.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace telvo::kit::formula {

namespace {
using namespace fn;

// Bits held by ten digits of a base: 2 → 10, 8 → 30, 16 → 40.
int bitsOf(int base) { return base == 2 ? 10 : base == 8 ? 30 : 40; }

// The number written by up to ten digits of `base` (its top bit the sign).
std::optional<std::int64_t> parseBase(std::string_view text, int base) {
  // Text longer than ten digits is rejected before any digit is read; empty text parses to zero.
  if (text.size() > 10) return std::nullopt;
  std::int64_t v = 0;
  for (char ch : text) {
    // A character outside 0-9, a-f and A-F keeps d at -1, so it is rejected by the check below
    // along with any digit not below the base.
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    if (d < 0 || d >= base) return std::nullopt;
    v = v * base + d;
  }
  const int bits = bitsOf(base);
  // Only a full ten digits can be negative: the top bit is the sign, so the value is reduced by
  // 2^bits. For example, "1111111111" in base 2 reads as 1023, which is at least 512, so it
  // becomes 1023 − 1024 = −1.
  if (text.size() == 10 && v >= (std::int64_t{1} << (bits - 1))) v -= std::int64_t{1} << bits;
  return v;
}

// `v` in `base`, padded to `places` (negative numbers: ten digits of two's complement).
Value formatBase(std::int64_t v, int base, std::optional<double> places) {
  const int bits = bitsOf(base);
  // The accepted range is −2^(bits−1) to 2^(bits−1) − 1, which is −512 to 511 for base 2.
  const std::int64_t limit = std::int64_t{1} << (bits - 1);
  if (v < -limit || v >= limit) return err(ErrorValue::Num);
  // A negative value is written as its two's complement over the base's bits. For example, −1 in
  // base 16 becomes 2^40 − 1, written as "FFFFFFFFFF".
  std::uint64_t u = v < 0 ? static_cast<std::uint64_t>(v + (std::int64_t{1} << bits)) : static_cast<std::uint64_t>(v);
  std::string out;
  // A do-while loop, so zero still produces the single digit "0".
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[u % static_cast<unsigned>(base)]);
    u /= static_cast<unsigned>(base);
  } while (u > 0);
  // Negative results are already ten digits, so `places` is ignored for them.
  if (v < 0) return Value(out);
  if (places) {
    const double p = std::trunc(*places);
    // `places` is truncated and must lie from 0 to 10 and be no fewer than the digits produced.
    // For example, 5 in base 2 with places 8 gives "101" padded to "00000101", while places 2
    // gives #NUM.
    if (p < 0 || p > 10 || p < static_cast<double>(out.size())) return err(ErrorValue::Num);
    out.insert(0, static_cast<std::size_t>(p) - out.size(), '0');
  }
  return Value(out);
}

// An omitted places argument becomes nullopt, so no padding is applied.
std::optional<double> placesOf(Call& c, std::size_t i) {
  if (!c.has(i)) return std::nullopt;
  return c.num(i);
}

// Every input is brought to a signed 64-bit value first, then written in the target base. The
// range check for the target base is done in formatBase.
Value convertBase(Call& c, int from, int to) {
  std::int64_t v = 0;
  if (from == 10) {
    const double x = std::trunc(c.num(0));
    // Decimal input is truncated. Beyond 1e15 it fails here, before the cast to a 64-bit integer.
    if (std::fabs(x) > 1e15) return err(ErrorValue::Num);
    v = static_cast<std::int64_t>(x);
  } else {
    const Value& a = c.arg(0);
    // A boolean argument is replaced by "x", which never parses, so booleans give #NUM rather than
    // being read as text.
    const std::string text = a.isBool() ? std::string("x") : toText(a);
    auto parsed = parseBase(text, from);
    if (!parsed) return err(ErrorValue::Num);
    v = *parsed;
  }
  if (to == 10) return num(static_cast<double>(v));
  return formatBase(v, to, placesOf(c, 1));
}

// Operands of the bit functions: whole numbers from 0 to 2^48 − 1.
std::optional<std::uint64_t> bitOperand(double x) {
  // Negative, fractional and too-large operands are rejected. 281474976710656 is 2^48, so every
  // accepted operand, and every AND, OR or XOR result, fits exactly in a double.
  if (x < 0 || x != std::floor(x) || x >= 281474976710656.0) return std::nullopt;
  return static_cast<std::uint64_t>(x);
}

Value bitwise(Call& c, char op) {
  auto a = bitOperand(c.num(0)), b = bitOperand(c.num(1));
  if (!a || !b) return err(ErrorValue::Num);
  const std::uint64_t r = op == '&' ? (*a & *b) : op == '|' ? (*a | *b) : (*a ^ *b);
  return num(static_cast<double>(r));
}

// `left` picks the function; a negative shift amount reverses the direction. For example,
// BITRSHIFT(8, −2) shifts left and gives 32.
Value shift(Call& c, bool left) {
  auto a = bitOperand(c.num(0));
  const double s = std::trunc(c.num(1));
  // The shift amount is truncated and limited to 53 in either direction.
  if (!a || std::fabs(s) > 53) return err(ErrorValue::Num);
  const bool goLeft = left == (s >= 0);
  const auto n = static_cast<int>(std::fabs(s));
  // A left shift is done in double arithmetic, so an overflow shows as a large value rather than
  // lost bits. A right shift uses the integer operator.
  const double r = goLeft ? static_cast<double>(*a) * std::pow(2.0, n) : static_cast<double>(*a >> n);
  // The result of a left shift must also stay below 2^48.
  if (r >= 281474976710656.0) return err(ErrorValue::Num);
  return num(r);
}

// --- CONVERT ------------------------------------------------------------------------

struct Unit {
  std::string_view name;
  // Two units convert only when their group letters match.
  char group;       // m mass, l length, t time, p pressure, f force, e energy, w power, v volume, a area, s speed, i information, T temperature
  // Temperature units carry 0 here, because convert routes the 'T' group through Kelvin and never
  // reads the factor.
  double factor;    // in the group's base unit
  // When false, findUnit never matches the name after a prefix.
  bool prefixes;    // takes metric prefixes (k, m, c …)
};

constexpr Unit kUnits[] = {
    {"g", 'm', 1, true},          {"lbm", 'm', 453.59237, false}, {"ozm", 'm', 28.349523125, false}, {"u", 'm', 1.66053906660e-24, true},
    {"stone", 'm', 6350.29318, false}, {"ton", 'm', 907184.74, false}, {"grain", 'm', 0.06479891, false},
    {"m", 'l', 1, true},          {"mi", 'l', 1609.344, false},   {"Nmi", 'l', 1852, false},          {"in", 'l', 0.0254, false},
    {"ft", 'l', 0.3048, false},   {"yd", 'l', 0.9144, false},     {"ang", 'l', 1e-10, true},          {"Pica", 'l', 0.0254 / 6, false},
    {"ly", 'l', 9460730472580800.0, true},
    {"yr", 't', 31557600, false}, {"day", 't', 86400, false},     {"d", 't', 86400, false},           {"hr", 't', 3600, false},
    {"mn", 't', 60, false},       {"min", 't', 60, false},        {"sec", 't', 1, true},              {"s", 't', 1, true},
    {"Pa", 'p', 1, true},         {"p", 'p', 1, true},            {"atm", 'p', 101325, true},         {"at", 'p', 101325, true},
    {"mmHg", 'p', 133.322, true}, {"psi", 'p', 6894.75729316836, false}, {"Torr", 'p', 133.322368421053, false},
    {"N", 'f', 1, true},          {"dyn", 'f', 1e-5, true},       {"dy", 'f', 1e-5, true},            {"lbf", 'f', 4.4482216152605, false},
    {"J", 'e', 1, true},          {"e", 'e', 1e-7, true},         {"c", 'e', 4.184, true},            {"cal", 'e', 4.1868, true},
    {"eV", 'e', 1.602176634e-19, true}, {"ev", 'e', 1.602176634e-19, true}, {"Wh", 'e', 3600, true}, {"wh", 'e', 3600, true},
    {"BTU", 'e', 1055.05585262, false}, {"btu", 'e', 1055.05585262, false},
    {"W", 'w', 1, true},          {"w", 'w', 1, true},            {"HP", 'w', 745.69987158227, false}, {"h", 'w', 745.69987158227, false},
    {"PS", 'w', 735.49875, false},
    {"l", 'v', 1e-3, true},       {"L", 'v', 1e-3, true},         {"lt", 'v', 1e-3, true},            {"m3", 'v', 1, true},
    {"tsp", 'v', 4.92892159375e-6, false}, {"tbs", 'v', 1.478676478125e-5, false}, {"oz", 'v', 2.95735295625e-5, false},
    {"cup", 'v', 2.365882365e-4, false}, {"pt", 'v', 4.73176473e-4, false}, {"us_pt", 'v', 4.73176473e-4, false},
    {"qt", 'v', 9.46352946e-4, false}, {"gal", 'v', 3.785411784e-3, false}, {"uk_gal", 'v', 4.54609e-3, false},
    {"m2", 'a', 1, true},         {"ha", 'a', 1e4, false},        {"ar", 'a', 100, true},             {"ft2", 'a', 0.09290304, false},
    {"in2", 'a', 0.00064516, false}, {"yd2", 'a', 0.83612736, false}, {"mi2", 'a', 2589988.110336, false},
    {"m/s", 's', 1, true},        {"m/sec", 's', 1, true},        {"m/h", 's', 1 / 3600.0, true},     {"m/hr", 's', 1 / 3600.0, true},
    {"mph", 's', 0.44704, false}, {"kn", 's', 1852 / 3600.0, false}, {"admkn", 's', 0.514773333333333, false},
    {"bit", 'i', 1, true},        {"byte", 'i', 8, true},
    {"C", 'T', 0, false},         {"cel", 'T', 0, false},         {"F", 'T', 0, false},               {"fah", 'T', 0, false},
    {"K", 'T', 0, true},          {"kel", 'T', 0, true},          {"Rank", 'T', 0, false},            {"Reau", 'T', 0, false},
};

struct Prefix {
  std::string_view name;
  double factor;
};
constexpr Prefix kPrefixes[] = {
    {"Y", 1e24}, {"Z", 1e21}, {"E", 1e18}, {"P", 1e15}, {"T", 1e12}, {"G", 1e9}, {"M", 1e6},  {"k", 1e3},   {"h", 1e2},
    {"da", 1e1}, {"e", 1e1},  {"d", 1e-1}, {"c", 1e-2}, {"m", 1e-3}, {"u", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15},
    {"a", 1e-18}, {"z", 1e-21}, {"y", 1e-24}, {"ki", 1024.0}, {"Mi", 1048576.0}, {"Gi", 1073741824.0},
};

// `unit` stays null when no name matched. `scale` is the prefix multiplier, or 1 without a prefix.
struct Found {
  const Unit* unit = nullptr;
  double scale = 1;
};

// Exact table names are tried before any prefix, so a name present in kUnits is never split into
// prefix plus unit.
Found findUnit(std::string_view name) {
  for (const Unit& u : kUnits) {
    if (u.name == name) return {&u, 1};
  }
  for (const Prefix& p : kPrefixes) {
    // The remainder after the prefix must be non-empty. Prefixes are tried in table order, and the
    // first that leaves a prefixable unit wins.
    if (name.size() <= p.name.size() || name.substr(0, p.name.size()) != p.name) continue;
    for (const Unit& u : kUnits) {
      if (u.prefixes && u.name == name.substr(p.name.size())) {
        // Square and cubic units take the prefix squared or cubed.
        double f = p.factor;
        // For example, "km2" matches "k" and "m2", so the scale is 1e3 × 1e3 = 1e6.
        if (u.name.ends_with('2')) f *= p.factor;
        if (u.name.ends_with('3')) f *= p.factor * p.factor;
        return {&u, f};
      }
    }
  }
  return {};
}

// Unrecognised names, which are K and kel here, are returned unchanged as Kelvin.
double toKelvin(double x, std::string_view u) {
  if (u == "C" || u == "cel") return x + 273.15;
  if (u == "F" || u == "fah") return (x - 32) * 5 / 9 + 273.15;
  if (u == "Rank") return x * 5 / 9;
  if (u == "Reau") return x * 1.25 + 273.15;
  return x;
}

double fromKelvin(double k, std::string_view u) {
  if (u == "C" || u == "cel") return k - 273.15;
  if (u == "F" || u == "fah") return (k - 273.15) * 9 / 5 + 32;
  if (u == "Rank") return k * 9 / 5;
  if (u == "Reau") return (k - 273.15) / 1.25;
  return k;
}

// Both names must resolve to the same group, otherwise the result is #N/A.
Value convert(Call& c) {
  const double x = c.num(0);
  const Found from = findUnit(c.str(1)), to = findUnit(c.str(2));
  if (!from.unit || !to.unit || from.unit->group != to.unit->group) return err(ErrorValue::NA);
  if (from.unit->group == 'T') {
    // For temperatures, the prefix scales the input value before the offset formulas. For example,
    // CONVERT(100, "C", "F") goes to 373.15 K and then to (100) × 9/5 + 32 = 212.
    const double k = toKelvin(x * from.scale, from.unit->name);
    return num(fromKelvin(k, to.unit->name) / to.scale);
  }
  // Other groups convert through the group's base unit. For example, 1 "kg" to "lbm" is 1 × 1000 ×
  // 1 / 453.59237.
  return num(to15(x * from.scale * from.unit->factor / (to.scale * to.unit->factor)));
}

}  // namespace

void registerEngineeringFunctions(FunctionTable& t) {
  using P = Param;
  const auto M = Category::Math;
  struct Base {
    const char* name;
    int from, to;
  };
  constexpr Base kBases[] = {{"BIN2DEC", 2, 10}, {"BIN2OCT", 2, 8},  {"BIN2HEX", 2, 16}, {"OCT2BIN", 8, 2},
                             {"OCT2DEC", 8, 10}, {"OCT2HEX", 8, 16}, {"DEC2BIN", 10, 2}, {"DEC2OCT", 10, 8},
                             {"DEC2HEX", 10, 16}, {"HEX2BIN", 16, 2}, {"HEX2OCT", 16, 8}, {"HEX2DEC", 16, 10}};
  // Each conversion's bases are copied into the lambda by value, so the table itself need not
  // outlive registration.
  for (const Base& b : kBases) {
    const int from = b.from, to = b.to;
    // A decimal source is read as a number. Other sources take any value, so that digit text such
    // as "FF" reaches parseBase.
    std::vector<Param> params = {from == 10 ? P::number() : P::any()};
    // Only a non-decimal target takes the optional places argument, which convertBase reads at
    // index 1.
    if (to != 10) params.push_back(P::number().optional());
    t.add({.name = b.name, .category = M, .params = params, .impl = [from, to](Call& c) { return convertBase(c, from, to); },
           .args = to == 10 ? "number" : "number, [places]", .abstract = "Converts a number between bases"});
  }
  t.add({.name = "BITAND", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return bitwise(c, '&'); }, .args = "number1, number2", .abstract = "Bitwise AND"});
  t.add({.name = "BITOR", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return bitwise(c, '|'); }, .args = "number1, number2", .abstract = "Bitwise OR"});
  t.add({.name = "BITXOR", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return bitwise(c, '^'); }, .args = "number1, number2", .abstract = "Bitwise exclusive OR"});
  t.add({.name = "BITLSHIFT", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return shift(c, true); }, .args = "number, shift_amount", .abstract = "A number shifted left by bits"});
  t.add({.name = "BITRSHIFT", .category = M, .params = {P::number(), P::number()}, .impl = [](Call& c) { return shift(c, false); }, .args = "number, shift_amount", .abstract = "A number shifted right by bits"});
  // The second number defaults to 0 when omitted.
  t.add({.name = "DELTA", .category = M, .params = {P::number(), P::number().optional()}, .impl = [](Call& c) { return num(c.num(0) == c.num(1, 0) ? 1 : 0); }, .args = "number1, [number2]", .abstract = "1 when two numbers are equal"});
  // The step defaults to 0, so GESTEP(x) is 1 for any x ≥ 0.
  t.add({.name = "GESTEP", .category = M, .params = {P::number(), P::number().optional()}, .impl = [](Call& c) { return num(c.num(0) >= c.num(1, 0) ? 1 : 0); }, .args = "number, [step]", .abstract = "1 when a number is at least the step"});
  t.add({.name = "CONVERT", .category = M, .params = {P::number(), P::text(), P::text()}, .impl = convert, .args = "number, from_unit, to_unit", .abstract = "Converts a number between units of measure"});
}

}  // namespace telvo::kit::formula
