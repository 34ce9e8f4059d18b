/*
 * Reads and writes the line-based text that flreg export writes and import reads. ParseFile splits
 * the input into lines and rejects UTF-16, bytes that are not UTF-8, control bytes and lines over
 * kMaxLineBytes. It skips blank and comment lines and a kFileHeader that comes first, then turns
 * each "[key]" header and each name=data line into an ImportStep; values take the key of the
 * header above them. QuoteText, FormatValueLine, FormatSectionHeader and FormatFile write the
 * escapes, tags and percent codes that the parsing side reads. Importable checks ahead that an
 * export's lines fit the length import accepts.
 */
#include "tools/flreg/reg_file.h"

#include <cstdio>
#include <cstdlib>

#include "platform/registry.h"
#include "platform/registry_path.h"
#include "platform/unicode.h"

namespace flreg {
namespace reg = platform::registry;
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  // DecodeUtf8 moves `at` past the sequence it reads, so the distance moved is the length.
  size_t at = i;
  bool valid = false;
  platform::DecodeUtf8(s, &at, &valid);
  return valid ? at - i : 0;
}

// Two lowercase digits plus the terminator fill the three-byte buffer.
std::string Hex2(unsigned char b) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", b);
  return buf;
}

// -1 marks a character that is not a hex digit; every caller tests for it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A dword whose data is not exactly four bytes, and any unlisted type, gets "hex(N)" with its type
// number, so its bytes are written as they are.
std::string TypeTag(uint32_t type, size_t size) {
  switch (type) {
    case reg::kString:
      return "sz";
    case reg::kExpandString:
      return "expand";
    case reg::kMultiString:
      return "multi";
    case reg::kBinary:
      return "hex";
    case reg::kDword:
      if (size == 4) return "dword";
      break;
    default:
      break;
  }
  return "hex(" + std::to_string(type) + ")";
}

// Bytes 0x01 and 0xAB give "01,ab"; empty data gives "".
std::string HexBytes(const std::string& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ',';
    out += Hex2(static_cast<unsigned char>(data[i]));
  }
  return out;
}

// --- parsing -------------------------------------------------------------

struct Cursor {
  // Cursor holds a reference, so the line must outlive it; `pos` only moves forward.
  const std::string& line;
  size_t pos = 0;
  bool AtEnd() const { return pos >= line.size(); }
  // At the end Peek gives '\0', which is neither a hex digit nor a quote, so loops that peek stop
  // there.
  char Peek() const { return AtEnd() ? '\0' : line[pos]; }
  // Consumes nothing when the word does not match at `pos`.
  bool Take(const std::string& word) {
    if (line.compare(pos, word.size(), word) != 0) return false;
    pos += word.size();
    return true;
  }
  void SkipBlanks() {
    while (!AtEnd() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  }
};

// Reads from the opening quote through the closing one and undoes QuoteText's escapes, leaving the
// cursor just past the closing quote.
bool ParseQuoted(Cursor& c, std::string* out, std::string* error) {
  if (!c.Take("\"")) {
    *error = "expected '\"'";
    return false;
  }
  out->clear();
  while (!c.AtEnd()) {
    const char ch = c.line[c.pos++];
    if (ch == '"') return true;
    if (ch != '\\') {
      out->push_back(ch);
      continue;
    }
    // A backslash as the last character falls through to the unterminated error.
    if (c.AtEnd()) break;
    const char esc = c.line[c.pos++];
    switch (esc) {
      case '\\':
        out->push_back('\\');
        break;
      case '"':
        out->push_back('"');
        break;
      case '0':
        out->push_back('\0');
        break;
      case 't':
        out->push_back('\t');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 'x': {
        // Both digits must be on the line: "\x41" gives byte 0x41 (4*16+1 = 65), while "\x4" at
        // the end fails.
        const int hi = c.pos + 1 < c.line.size() ? HexDigit(c.line[c.pos]) : -1;
        const int lo = hi >= 0 ? HexDigit(c.line[c.pos + 1]) : -1;
        if (lo < 0) {
          *error = "\\x needs two hex digits";
          return false;
        }
        out->push_back(static_cast<char>(hi * 16 + lo));
        c.pos += 2;
        break;
      }
      default:
        *error = std::string("unknown escape \\") + esc;
        return false;
    }
  }
  *error = "unterminated quoted text";
  return false;
}

// Accepts bytes like "01, ab ,ff" with blanks around commas. Nothing after the tag gives empty
// data, and a trailing comma is accepted.
bool ParseHexBytes(Cursor& c, std::string* out, std::string* error) {
  out->clear();
  c.SkipBlanks();
  while (!c.AtEnd()) {
    const int hi = HexDigit(c.Peek());
    // A single hex digit left at the end of the line fails here.
    const int lo = c.pos + 1 < c.line.size() ? HexDigit(c.line[c.pos + 1]) : -1;
    if (hi < 0 || lo < 0) {
      *error = "expected a byte as two hex digits";
      return false;
    }
    out->push_back(static_cast<char>(hi * 16 + lo));
    c.pos += 2;
    c.SkipBlanks();
    if (c.AtEnd()) break;
    if (!c.Take(",")) {
      *error = "expected ',' between bytes";
      return false;
    }
    c.SkipBlanks();
  }
  return true;
}

// Reads one to eight hex digits with no prefix and stores them low byte first: "1a2b" gives bytes
// 2b,1a,00,00. Reading stops at the first non-hex character, and ParseValueLine rejects what is
// left.
bool ParseDword(Cursor& c, std::string* out, std::string* error) {
  uint32_t value = 0;
  size_t digits = 0;
  for (; !c.AtEnd() && HexDigit(c.Peek()) >= 0; ++c.pos, ++digits) {
    value = value * 16 + static_cast<uint32_t>(HexDigit(c.Peek()));
  }
  // A ninth digit overflows `value`, but that result is thrown away by this count check.
  if (digits == 0 || digits > 8) {
    *error = "dword needs one to eight hex digits";
    return false;
  }
  out->assign(4, '\0');
  for (int i = 0; i < 4; ++i) (*out)[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return true;
}

// The part after "=": a type and its data, "-" or a quoted text.
bool ParseData(Cursor& c, ImportStep* step, std::string* error) {
  // Every parsed value starts as a set; only "-" turns it into a delete.
  step->kind = ImportStep::kSetValue;
  RegValue& v = step->value;
  if (c.Take("-")) {
    step->kind = ImportStep::kDeleteValue;
    return true;
  }
  // A bare quoted text with no tag is a plain string, like "sz:".
  if (c.Peek() == '"') {
    v.type = reg::kString;
    return ParseQuoted(c, &v.data, error);
  }
  if (c.Take("sz:")) {
    v.type = reg::kString;
    return ParseQuoted(c, &v.data, error);
  }
  if (c.Take("expand:")) {
    v.type = reg::kExpandString;
    return ParseQuoted(c, &v.data, error);
  }
  if (c.Take("multi:")) {
    v.type = reg::kMultiString;
    return ParseQuoted(c, &v.data, error);
  }
  if (c.Take("dword:")) {
    v.type = reg::kDword;
    return ParseDword(c, &v.data, error);
  }
  if (c.Take("hex:")) {
    v.type = reg::kBinary;
    return ParseHexBytes(c, &v.data, error);
  }
  // N is decimal, so "hex(7):00" gives type 7 with one zero byte. The search for "):" runs over
  // the rest of the line.
  if (c.Take("hex(")) {
    const size_t close = c.line.find("):", c.pos);
    const std::string digits =
        close == std::string::npos ? "" : c.line.substr(c.pos, close - c.pos);
    // The ten-digit limit keeps strtoull in range, and the 0xFFFFFFFF bound keeps the cast below
    // from wrapping; "hex(4294967296):" fails.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos ||
        std::strtoull(digits.c_str(), nullptr, 10) > 0xFFFFFFFFull) {
      *error = "hex(N): needs a type number";
      return false;
    }
    v.type = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 10));
    // Moves past "):" so the byte list starts right after it.
    c.pos = close + 2;
    return ParseHexBytes(c, &v.data, error);
  }
  *error = "unknown value type (sz, expand, multi, dword, hex, hex(N) or -)";
  return false;
}

// "@" names the unnamed default value and anything else needs a quoted name. Blanks are allowed
// around "=", and the whole line must be used up.
bool ParseValueLine(const std::string& line, ImportStep* step, std::string* error) {
  Cursor c{line};
  if (c.Take("@")) {
    step->value.name.clear();
  } else if (!ParseQuoted(c, &step->value.name, error)) {
    return false;
  }
  c.SkipBlanks();
  if (!c.Take("=")) {
    *error = "expected '=' after the value name";
    return false;
  }
  c.SkipBlanks();
  if (!ParseData(c, step, error)) return false;
  c.SkipBlanks();
  if (!c.AtEnd()) {
    *error = "unexpected text after the value";
    return false;
  }
  return true;
}

// Turns each "%HH" into its byte: "%41" gives "A". A "%" without two hex digits after it, as in a
// trailing "%2", fails.
bool PercentDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    const int hi = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
    if (lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// The caller has seen the opening '['. A '-' right after it makes the header delete the whole
// tree, as in "[-HKCU\A]".
bool ParseSectionLine(const std::string& line, ImportStep* step, std::string* error) {
  if (line.size() < 2 || line.back() != ']') {
    *error = "a section header ends with ']'";
    return false;
  }
  std::string inner = line.substr(1, line.size() - 2);
  step->kind = ImportStep::kCreateKey;
  if (!inner.empty() && inner[0] == '-') {
    step->kind = ImportStep::kDeleteTree;
    inner.erase(0, 1);
  }
  std::string name;
  // Decoding comes after the '-' test, so "%2D" at the start names a key and does not delete one.
  if (!PercentDecode(inner, &name)) {
    *error = "'%' must be followed by two hex digits";
    return false;
  }
  // ParseKeyName strips outer backslashes, so the depth and part checks below see the trimmed
  // path.
  if (!ParseKeyName(name, &step->key)) {
    *error = "unknown hive in \"" + name + "\" (use HKCU or HKLM)";
    return false;
  }
  const std::vector<std::string> parts = reg::SplitPath(step->key.path);
  if (parts.size() > reg::kMaxKeyDepth) {
    *error = "the key is " + std::to_string(parts.size()) + " levels deep; the most is " +
             std::to_string(reg::kMaxKeyDepth);
    return false;
  }
  for (const std::string& part : parts) {
    if (part.size() > reg::kMaxKeyPart) {
      *error = "a key name is " + std::to_string(part.size()) + " bytes long; the most is " +
               std::to_string(reg::kMaxKeyPart);
      return false;
    }
    // A raw NUL is rejected earlier by NotText, so one can only come from %00.
    if (part.find('\0') != std::string::npos) {
      *error = "a key name holds a NUL byte (%00)";
      return false;
    }
  }
  // "[-HKCU]" is refused, while "[HKCU]" for creating the root is allowed.
  if (step->kind == ImportStep::kDeleteTree && step->key.path.empty()) {
    *error = "a whole hive cannot be deleted";
    return false;
  }
  return true;
}

// Empty when `line` is text an export could have written; else what is not.
std::string NotText(const std::string& line) {
  // Checks the raw line before trimming, so each column is the 1-based byte offset in the input.
  constexpr const char* kWhy = ": the input is not text (import reads what flreg export writes)";
  const bool crlf = !line.empty() && line.back() == '\r';
  // A trailing CR from CRLF is not counted, so such a line may be one byte over kMaxLineBytes.
  if (line.size() - (crlf ? 1 : 0) > kMaxLineBytes) {
    return "longer than " + std::to_string(kMaxLineBytes) + " bytes, the longest line import reads";
  }
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    const std::string column = " at column " + std::to_string(i + 1);
    if (b == 0) return "a NUL byte" + column + kWhy;
    // Tab and CR are allowed anywhere in the line; every other byte below 0x20, and 0x7F, is
    // refused.
    if ((b < 0x20 && b != '\t' && b != '\r') || b == 0x7F) {
      return "the control byte 0x" + Hex2(b) + column + kWhy;
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Bytes of 0x80 and up must start a complete, valid UTF-8 sequence, which is skipped as a
    // whole.
    const size_t len = Utf8SequenceLength(line, i);
    if (len == 0) {
      return "a byte that is not UTF-8 (0x" + Hex2(b) + ")" + column +
             ": the input is not UTF-8 text (write other bytes in quotes as \\xHH)";
    }
    i += len;
  }
  return "";
}

// Only the byte-order mark is looked at.
bool IsUtf16(const std::string& text) {
  return text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
}

// Strips trailing CR, space and tab and leading space and tab; a closing quote keeps blanks inside
// quoted text.
std::string TrimLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

}  // namespace

// Writes text that ParseQuoted reads back to the same bytes. Valid UTF-8 sequences are copied as
// they are, while stray high bytes and control bytes become \xHH: 'a', 0x01, 0xFF gives
// "a\x01\xff". The result holds no byte that NotText refuses.
std::string QuoteText(const std::string& bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80) {
      const size_t len = Utf8SequenceLength(bytes, i);
      if (len > 0) {
        out.append(bytes, i, len);
        i += len;
      } else {
        out += "\\x" + Hex2(b);
        ++i;
      }
      continue;
    }
    switch (b) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\x" + Hex2(b);
        } else {
          out.push_back(static_cast<char>(b));
        }
    }
    ++i;
  }
  return out + "\"";
}

// TypeTag picks the form. "dword" is chosen only for four-byte data, so reading data[0] to data[3]
// stays in range.
std::string FormatValueLine(const RegValue& value) {
  std::string line = value.name.empty() ? "@" : QuoteText(value.name);
  const std::string tag = TypeTag(value.type, value.data.size());
  line += "=" + tag + ":";
  if (tag == "sz" || tag == "expand" || tag == "multi") {
    line += QuoteText(value.data);
  } else if (tag == "dword") {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
      bits |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
    }
    char buf[9];
    // Eight zero-padded digits, high first: bytes 2b,1a,00,00 give "00001a2b".
    std::snprintf(buf, sizeof buf, "%08x", bits);
    line += buf;
  } else {
    line += HexBytes(value.data);
  }
  return line;
}

// Percent-encodes control bytes, 0x7F and '%' so the header passes NotText and PercentDecode gives
// the same name: "a%b" becomes "a%25b". A ']' inside is safe, because the parser drops only the
// last character. The name always starts with HKLM or HKCU, so it never begins with '-'.
std::string FormatSectionHeader(const KeyName& key) {
  std::string out = "[";
  for (const char ch : FormatKeyName(key)) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || ch == '%') {
      out += "%" + Hex2(b);
    } else {
      out.push_back(ch);
    }
  }
  return out + "]";
}

std::string FormatFile(const std::vector<RegSection>& sections) {
  // The header line comes first, and a blank line goes before each section.
  std::string out = std::string(kFileHeader) + "\n";
  for (const RegSection& section : sections) {
    out += "\n" + FormatSectionHeader(section.key) + "\n";
    for (const RegValue& value : section.values) out += FormatValueLine(value) + "\n";
  }
  return out;
}

bool ParseFile(const std::string& text, std::vector<ImportStep>* steps, std::string* error) {
  // Steps are moved out only on success, so after a failure `steps` is empty.
  steps->clear();
  if (IsUtf16(text)) {
    *error =
        "line 1: the input is UTF-16 text; convert it to UTF-8 first "
        "(iconv -f UTF-16 -t UTF-8)";
    return false;
  }
  std::vector<ImportStep> parsed;
  KeyName section;  // the header the next values belong to
  bool in_section = false;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  bool first = true;
  // Running while start <= size reads a last line that has no '\n'. When the text ends in '\n', it
  // also reads one empty line, which is skipped.
  for (int number = 1; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text.substr(start, end - start);
    start = end + 1;
    const std::string not_text = NotText(raw);
    if (!not_text.empty()) {
      *error = "line " + std::to_string(number) + ": " + not_text;
      return false;
    }
    const std::string line = TrimLine(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // The header is skipped only as the first line that is not blank or a comment; anywhere else
    // it is parsed like any other line.
    if (first && line == kFileHeader) {
      first = false;
      continue;
    }
    first = false;
    ImportStep step;
    step.line = number;
    std::string why;
    if (line[0] == '[') {
      if (!ParseSectionLine(line, &step, &why)) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
      }
      parsed.push_back(step);
      // Values after a deleting header have no key to go to.
      in_section = step.kind == ImportStep::kCreateKey;
      // The key is kept even after a deleting header, but in_section stops values from using it.
      section = step.key;
      continue;
    }
    if (!in_section) {
      *error = "line " + std::to_string(number) + ": a value needs a [HKCU\\...] header before it";
      return false;
    }
    // A value takes the key of the last creating header above it.
    step.key = section;
    if (!ParseValueLine(line, &step, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    parsed.push_back(step);
  }
  *steps = std::move(parsed);
  return true;
}

// Formats each header and value as FormatFile would and compares the length with kMaxLineBytes,
// the same limit NotText applies when reading.
bool Importable(const std::vector<RegSection>& sections, std::string* error) {
  for (const RegSection& section : sections) {
    if (FormatSectionHeader(section.key).size() > kMaxLineBytes) {
      *error = "the key " + FormatKeyName(section.key) + " is too long to import again";
      return false;
    }
    for (const RegValue& value : section.values) {
      const size_t length = FormatValueLine(value).size();
      if (length > kMaxLineBytes) {
        *error = "the value " + QuoteText(value.name) + " in " + FormatKeyName(section.key) +
                 " would take a line of " + std::to_string(length) +
                 " bytes, more than import reads (" + std::to_string(kMaxLineBytes) + ")";
        return false;
      }
    }
  }
  return true;
}

}  // namespace flreg
