#include "base/format.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace packager {
namespace {

struct Directive {
  bool minus = false;
  bool zero = false;
  bool plus = false;
  bool space = false;
  std::optional<size_t> width;
  std::optional<size_t> precision;
  char verb = 0;
};

std::string TypeName(const FormatArg& arg) {
  if (arg.text()) return "string";
  if (arg.integer()) return "int";
  if (arg.real()) return "float64";
  return "error";
}

std::string PlainValue(const FormatArg& arg);

std::string BadVerb(char verb, const FormatArg& arg) {
  // The verb d with the text abc gives %!d(string=abc). PlainValue takes no verb, so it cannot
  // lead back here.
  return std::string("%!") + verb + "(" + TypeName(arg) + "=" + PlainValue(arg) + ")";
}

std::string FormatReal(double value, char conversion, std::optional<size_t> precision) {
  char conversion_text[16];
  if (precision) {
    // Precision 3 with f builds "%.3f". Render limits the precision to 1,000,000, so the longest
    // text here, ten characters and a terminator, fits the buffer.
    std::snprintf(conversion_text, sizeof conversion_text, "%%.%zu%c", *precision, conversion);
  } else {
    std::snprintf(conversion_text, sizeof conversion_text, "%%%c", conversion);
  }
  // The first snprintf only measures; the second puts its terminator onto the string's own closing
  // null, hence size() + 1.
  int length = std::snprintf(nullptr, 0, conversion_text, value);
  std::string out(static_cast<size_t>(length), '\0');
  std::snprintf(out.data(), out.size() + 1, conversion_text, value);
  return out;
}

std::string PlainValue(const FormatArg& arg) {
  if (auto* text = arg.text()) return std::string(*text);
  if (auto* number = arg.integer()) return std::to_string(*number);
  if (auto* real = arg.real()) return FormatReal(*real, 'g', std::nullopt);
  return arg.error()->message();
}

// Pads `body` to the directive's width. `sign_aware` keeps a leading sign in
// front of zero padding, as numbers need.
std::string Pad(std::string body, const Directive& directive, bool sign_aware) {
  size_t count = Utf8Count(body);
  if (!directive.width || count >= *directive.width) return body;
  size_t missing = *directive.width - count;
  if (directive.minus) return body + std::string(missing, ' ');
  if (directive.zero) {
    // Zeros go behind the sign: -42 at width 6 becomes -00042. With sign_aware false the same body
    // becomes 000-42.
    size_t at = (sign_aware && !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' '))
                    ? 1
                    : 0;
    body.insert(at, std::string(missing, '0'));
    return body;
  }
  return std::string(missing, ' ') + body;
}

std::string FormatText(std::string_view text, const Directive& directive) {
  if (directive.precision) text = Utf8Prefix(text, *directive.precision);
  return Pad(std::string(text), directive, false);
}

std::string FormatInteger(int64_t value, const Directive& directive) {
  std::string digits = std::to_string(value);
  bool negative = value < 0;
  // Dropping the sign from the text, rather than negating the value, also works for INT64_MIN,
  // whose negation would overflow.
  if (negative) digits.erase(0, 1);
  if (directive.precision && digits.size() < *directive.precision) {
    digits.insert(0, std::string(*directive.precision - digits.size(), '0'));
  }
  std::string sign = negative ? "-" : directive.plus ? "+" : directive.space ? " " : "";
  Directive padding = directive;
  // A precision switches zero padding off: -7 with %06.3d gets the digits 007 and then two spaces
  // in front of its sign.
  if (directive.precision) padding.zero = false;
  return Pad(sign + digits, padding, true);
}

std::string FormatOne(const Directive& directive, const FormatArg& arg) {
  const char verb = directive.verb;
  if (const auto* text = arg.text()) {
    switch (verb) {
      case 's':
      case 'v':
        return FormatText(*text, directive);
      case 'q':
        return Pad(Quote(*text), directive, false);
      default:
        return BadVerb(verb, arg);
    }
  }
  if (const auto* number = arg.integer()) {
    if (verb == 'd' || verb == 'v') return FormatInteger(*number, directive);
    return BadVerb(verb, arg);
  }
  if (const auto* real = arg.real()) {
    std::string body;
    switch (verb) {
      case 'f':
      case 'F':
        body = FormatReal(*real, 'f', directive.precision ? directive.precision : 6);
        break;
      case 'e':
      case 'g':
        body = FormatReal(*real, verb, directive.precision);
        break;
      case 'v':
        body = FormatReal(*real, 'g', directive.precision);
        break;
      default:
        return BadVerb(verb, arg);
    }
    // The sign goes in before the padding, so that zeros land behind it: 1.5 with %+06.1f gives
    // +001.5.
    if (directive.plus && body[0] != '-') body.insert(body.begin(), '+');
    return Pad(body, directive, true);
  }
  const Error& error = *arg.error();
  switch (verb) {
    case 's':
    case 'v':
    case 'w':
      return FormatText(error.message(), directive);
    case 'q':
      return Pad(Quote(error.message()), directive, false);
    default:
      return BadVerb(verb, arg);
  }
}

std::string Render(std::string_view format, FormatArgs args, const Error** wrapped) {
  std::vector<const FormatArg*> list;
  for (const auto& arg : args) list.push_back(&arg);
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    Directive directive;
    // A leading 0 is taken as a flag, so %05d means zero padding at width 5. The # flag is
    // accepted without effect.
    for (; i < format.size(); ++i) {
      char flag = format[i];
      if (flag == '-') directive.minus = true;
      else if (flag == '0') directive.zero = true;
      else if (flag == '+') directive.plus = true;
      else if (flag == ' ') directive.space = true;
      else if (flag == '#') continue;
      else break;
    }
    // A width or precision past a million is refused and shown, rather
    // than padding a text out to gigabytes.
    constexpr size_t kLargest = 1'000'000;
    bool too_large = false;
    auto digits = [&]() -> std::optional<size_t> {
      if (i >= format.size() || format[i] < '0' || format[i] > '9') return std::nullopt;
      size_t value = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Past the limit the value stops growing, at no more than 10,000,009, so it cannot
        // overflow. The remaining digits are still consumed, so that the verb is found behind
        // them.
        if (value <= kLargest) value = value * 10 + static_cast<size_t>(format[i] - '0');
        ++i;
      }
      if (value <= kLargest) return value;
      too_large = true;
      return std::nullopt;
    };
    directive.width = digits();
    if (too_large) out += "%!(BADWIDTH)";
    if (i < format.size() && format[i] == '.') {
      ++i;
      // Cleared so that a refused width is not reported again as a bad precision.
      too_large = false;
      directive.precision = digits();
      if (too_large) out += "%!(BADPREC)";
      // A point without digits means precision 0, while a refused precision stays unset.
      if (!directive.precision && !too_large) directive.precision = 0;
    }
    if (i >= format.size()) {
      // The format ended inside a directive. No argument was taken for it, so one left over is
      // listed below as extra.
      out += "%!(NOVERB)";
      break;
    }
    directive.verb = format[i++];
    if (directive.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= list.size()) {
      out += std::string("%!") + directive.verb + "(MISSING)";
      continue;
    }
    const FormatArg& arg = *list[next++];
    // Only the first error under w becomes the cause; later ones appear as text alone. Format
    // passes no place to record it.
    if (directive.verb == 'w' && wrapped && arg.error() && !*wrapped) *wrapped = arg.error();
    out += FormatOne(directive, arg);
  }
  if (next < list.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < list.size(); ++k) {
      if (k > next) out += ", ";
      out += TypeName(*list[k]) + "=" + PlainValue(*list[k]);
    }
    out += ")";
  }
  return out;
}

bool IsPrintable(int32_t code) {
  // Quote writes escapes for the codes refused here, among them the control characters, the line
  // and paragraph separators (0x2028, 0x2029) and the byte order mark (0xFEFF).
  if (code < 0x20 || code == 0x7F) return false;
  if (code >= 0x80 && code <= 0x9F) return false;
  return code != 0xAD && code != 0x2028 && code != 0x2029 && code != 0xFEFF;
}

// The backslash escape of a control character that has a letter of its own.
const char* ControlEscape(int32_t code) {
  switch (code) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: return nullptr;
  }
}

}  // namespace

std::string Format(std::string_view format, FormatArgs args) {
  return Render(format, args, nullptr);
}

Error Errorf(std::string_view format, FormatArgs args) {
  const Error* cause = nullptr;
  std::string message = Render(format, args, &cause);
  if (cause) return Error(std::move(message), *cause);
  return Error(std::move(message));
}

std::string Quote(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    int32_t code;
    size_t length = Utf8CharLength(text, pos, &code);
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0 && IsPrintable(code)) {
      out.append(text.substr(pos, length));
    } else if (const char* escape = ControlEscape(code)) {
      out += escape;
    } else if (code < 0x80) {  // an invalid byte (-1), or a control character of ASCII
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, code < 0x10000 ? "\\u%04x" : "\\U%08x",
                    static_cast<unsigned>(code));
      out += buffer;
    }
    pos += length;
  }
  out += '"';
  return out;
}

}  // namespace packager
