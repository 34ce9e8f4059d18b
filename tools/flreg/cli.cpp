/*
 * Turns flreg's argument list into a Command and runs it against the registry store. ParseArgs
 * separates options from words and checks the verb against a table of argument counts. It then
 * parses the key and, for add with DATA, converts the text into stored bytes with DataForType. Run
 * dispatches on the verb, and each Run* function maps store return codes to a message on err and
 * an exit status. CheckOutput then flushes out, so output that was lost becomes a failure. Import
 * parses all its input before it opens a WriteTransaction, and it commits only after every step
 * has applied.
 */
#include "tools/flreg/cli.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/registry.h"
#include "platform/registry_path.h"
#include "tools/flreg/import_input.h"
#include "tools/flreg/reg_file.h"
#include "tools/flreg/registry_tree.h"

namespace flreg {
namespace reg = platform::registry;
namespace {

// Returns the value of one hex digit in either case, so 'F' gives 15. Any other character gives
// -1, which callers treat as a rejection.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts unsigned decimal or 0x hex up to 0xFFFFFFFF, or negative decimal down to -2147483648
// kept as its two's-complement bits. The digit checks run before strtoull/strtoll, which would
// otherwise take leading spaces and a sign. For example, "-1" yields 0xFFFFFFFF, while
// "4294967296" fails the range test.
bool ParseNumber32(const std::string& text, uint32_t* bits) {
  if (text.empty()) return false;
  // strtoull and strtoll report overflow only through errno, so errno must be cleared first.
  errno = 0;
  char* end = nullptr;
  // "0x" alone has size 2, so it is not treated as hex and then fails the digit check on 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex || text[0] != '-') {
    // Hex text gets no digit check here; the *end test below rejects anything strtoull stops short
    // of.
    if (!hex && text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *bits = static_cast<uint32_t>(v);
    return true;
  }
  // Only digits may follow the minus sign. "-" alone passes this check, but strtoll then parses
  // nothing and leaves end on '-', so the *end test rejects it.
  if (text.find_first_not_of("0123456789", 1) != std::string::npos) return false;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Text starting with '-' followed by digits is never above zero, so only the lower bound needs
  // checking.
  if (errno != 0 || *end != '\0' || v < -2147483648LL) return false;
  *bits = static_cast<uint32_t>(static_cast<int32_t>(v));
  return true;
}

// Gives query's name for the five known types and nullptr for any other, so the caller prints
// REG_TYPE_<n> instead.
const char* TypeName(uint32_t type) {
  switch (type) {
    case reg::kString:
      return "REG_SZ";
    case reg::kExpandString:
      return "REG_EXPAND_SZ";
    case reg::kBinary:
      return "REG_BINARY";
    case reg::kDword:
      return "REG_DWORD";
    case reg::kMultiString:
      return "REG_MULTI_SZ";
    default:
      return nullptr;
  }
}

// Writes two-digit lowercase hex bytes joined by commas, with no trailing comma: "\x01\xff" gives
// "01,ff", and empty data gives "". buf holds ",ff" and its terminator.
std::string HexList(const std::string& data) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02x" : ",%02x", static_cast<unsigned char>(data[i]));
    out += buf;
  }
  return out;
}

// How `query` shows a value: text as it is, a DWORD in decimal, the
// strings of a multi-string on separate lines (or joined with `joiner`),
// anything else as hex bytes.
std::string ShowData(const reg::Value& v, const std::string& joiner) {
  switch (v.type) {
    case reg::kString:
    case reg::kExpandString: {
      std::string text = v.data;
      // Drops only one trailing NUL, so a string stored with or without a terminator shows the
      // same.
      if (!text.empty() && text.back() == '\0') text.pop_back();
      return text;
    }
    case reg::kDword:
      // A DWORD is four little-endian bytes printed as a signed number: dc 05 00 00 gives 1500,
      // and ff ff ff ff gives -1. Data of any other length is shown as hex.
      if (v.data.size() == 4) {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
          bits |= static_cast<uint32_t>(static_cast<unsigned char>(v.data[i])) << (8 * i);
        }
        return std::to_string(static_cast<int32_t>(bits));
      }
      return HexList(v.data);
    case reg::kMultiString: {
      std::string text = v.data;
      while (!text.empty() && text.back() == '\0') text.pop_back();
      std::string out;
      // Each NUL between items becomes joiner: "one\0two\0\0" with "\n" prints "one", then "two"
      // on the next line. All trailing NULs were removed first, so no empty item appears at the
      // end.
      for (const char c : text) out += c == '\0' ? joiner : std::string(1, c);
      return out;
    }
    default:
      return HexList(v.data);
  }
}

// Builds the message for any store code other than not-found; codes it does not know are shown by
// number.
std::string StoreTrouble(int32_t rc) {
  if (rc == reg::kStoreFailed) return "the registry store " + reg::StorePath() + " failed";
  if (rc == reg::kInvalidParam) return "invalid key or value name";
  if (rc == reg::kAccessDenied) return "access denied";
  return "error " + std::to_string(rc);
}

// Every failure message goes through here, gets the "flreg: " prefix and gives exit status 1.
int Fail(std::ostream& err, const std::string& message) {
  err << "flreg: " << message << "\n";
  return kExitFailed;
}

// With a value name, reads that one value. A not-found result is split into missing key or missing
// value by a second KeyExists call. Without a value name, lists the key's values and then its
// direct subkeys.
int RunQuery(const Command& c, std::ostream& out, std::ostream& err) {
  const std::string key_text = FormatKeyName(c.key);
  if (c.has_value) {
    reg::Value v;
    const int32_t rc = reg::QueryValue(c.key.hive, c.key.path, c.value_name, &v);
    if (rc == reg::kNotFound) {
      if (!reg::KeyExists(c.key.hive, c.key.path))
        return Fail(err, "key " + key_text + " not found");
      return Fail(err, "value " + QuoteText(c.value_name) + " not found in " + key_text);
    }
    if (rc != reg::kSuccess) return Fail(err, StoreTrouble(rc));
    out << ShowData(v, "\n") << "\n";
    return kExitOk;
  }
  std::vector<RegSection> sections;
  std::vector<std::string> subkeys;
  int32_t rc = reg::kSuccess;
  {
    // The batch covers both reads and ends at the closing brace, before anything is printed.
    reg::ReadBatch snapshot;
    // On success, printing relies on the first section being the key's own, so sections must not
    // be empty.
    rc = ReadSections(c.key, false, &sections);
    if (rc == reg::kSuccess) rc = ReadSubkeys(c.key, &subkeys);
  }
  if (rc == reg::kNotFound) return Fail(err, "key " + key_text + " not found");
  if (rc != reg::kSuccess) return Fail(err, StoreTrouble(rc));
  out << key_text << "\n";
  for (const RegValue& value : sections.front().values) {
    const char* type = TypeName(value.type);
    // An empty name is the default value. Multi-strings are joined with a literal \0 so each value
    // stays on one line, for example "    Baud    REG_DWORD    115200".
    out << "    " << (value.name.empty() ? "(Default)" : value.name) << "    "
        << (type != nullptr ? type : "REG_TYPE_" + std::to_string(value.type)) << "    "
        << ShowData(reg::Value{value.type, value.data}, "\\0") << "\n";
  }
  // A blank line separates values from the subkey list only when there are subkeys.
  if (!subkeys.empty()) out << "\n";
  for (const std::string& name : subkeys) out << key_text << "\\" << name << "\n";
  return kExitOk;
}

// DATA was already converted to bytes by ParseArgs. Without a value, the key is created instead.
// Every non-success code, including not-found, is reported through StoreTrouble.
int RunAdd(const Command& c, std::ostream& err) {
  int32_t rc = c.has_value ? reg::SetValue(c.key.hive, c.key.path, c.value_name, c.type, c.data)
                           : reg::CreateKey(c.key.hive, c.key.path);
  return rc == reg::kSuccess ? kExitOk : Fail(err, StoreTrouble(rc));
}

// A key delete removes the whole tree through DeleteTree. Not-found means a missing key for a key
// delete or when the key is absent; otherwise it means a missing value.
int RunDelete(const Command& c, std::ostream& err) {
  const std::string key_text = FormatKeyName(c.key);
  int32_t rc =
      c.has_value ? reg::DeleteValue(c.key.hive, c.key.path, c.value_name) : DeleteTree(c.key);
  if (rc == reg::kNotFound) {
    if (!c.has_value || !reg::KeyExists(c.key.hive, c.key.path)) {
      return Fail(err, "key " + key_text + " not found");
    }
    return Fail(err, "value " + QuoteText(c.value_name) + " not found in " + key_text);
  }
  return rc == reg::kSuccess ? kExitOk : Fail(err, StoreTrouble(rc));
}

int RunExport(const Command& c, std::ostream& out, std::ostream& err) {
  std::vector<RegSection> sections;
  int32_t rc = reg::kSuccess;
  {
    reg::ReadBatch snapshot;  // one consistent view of the whole tree
    // Passes true where query passes false, so the sections cover the key's whole tree for
    // FormatFile.
    rc = ReadSections(c.key, true, &sections);
  }
  if (rc == reg::kNotFound) return Fail(err, "key " + FormatKeyName(c.key) + " not found");
  if (rc != reg::kSuccess) return Fail(err, StoreTrouble(rc));
  std::string error;
  // This check runs before anything is written, so a refused export leaves out empty.
  if (!Importable(sections, &error)) return Fail(err, "cannot export: " + error);
  out << FormatFile(sections);
  return kExitOk;
}

// All of the file or none of it: the steps run in one transaction, which is
// only taken once the whole input has been read and parsed.
int RunImport(const Command& c, std::ostream& err) {
  // name is the file as it appears in messages about the input's contents.
  const std::string name = c.file == "-" ? "standard input" : c.file;
  std::string text;
  std::string error;
  // ReadImportInput's messages already name the file, so they are passed on without the name
  // prefix.
  if (!ReadImportInput(c.file, &text, &error)) return Fail(err, error);
  std::vector<ImportStep> steps;
  if (!ParseFile(text, &steps, &error)) {
    return Fail(err, name + ": " + error + "; nothing was imported");
  }
  // The transaction opens only after parsing has succeeded. Returning before Commit leaves the
  // store as it was, as the import tests check.
  reg::WriteTransaction transaction;
  if (transaction.status() != reg::kSuccess) {
    return Fail(err, StoreTrouble(transaction.status()) + "; nothing was imported");
  }
  if (ApplySteps(steps, &error) != reg::kSuccess) {
    return Fail(err, name + ": " + error + "; nothing was imported");
  }
  const int32_t rc = transaction.Commit();
  if (rc != reg::kSuccess) return Fail(err, StoreTrouble(rc) + "; nothing was imported");
  return kExitOk;
}

// What the command wrote must be out: a full disk or a closed pipe is a
// failure, not an empty success.
int CheckOutput(int status, std::ostream& out, std::ostream& err) {
  // errno is cleared so a stale value is not reported. The flush is where a buffered write to a
  // full disk or closed pipe first fails.
  errno = 0;
  out.flush();
  // If out is fine, status passes through unchanged, failures included. A stream failure with
  // errno at 0 gets a message with no reason.
  if (out) return status;
  const int why = errno;
  return Fail(err, std::string("cannot write to standard output") +
                       (why != 0 ? std::string(": ") + std::strerror(why) : std::string()));
}

}  // namespace

// Shifting by 20 turns the byte limits into whole MiB, rounding down; 1048576 gives 1.
std::string Usage() {
  const std::string limits = std::to_string(kMaxLineBytes >> 20) + " MiB, files up to " +
                             std::to_string(kMaxImportBytes >> 20) + " MiB, keys up to " +
                             std::to_string(reg::kMaxKeyDepth) + " deep";
  return "Usage: flreg COMMAND ...\n"
         "Reads and changes the Fernlink registry of this session ($FERNLINK_HOME).\n"
         "\n"
         "  flreg query KEY [VALUE]          show a key's values and subkeys, or one value\n"
         "  flreg add KEY [VALUE DATA] [--type N]\n"
         "                                   create the key; set VALUE to DATA (type 1 string)\n"
         "  flreg delete KEY [VALUE]         delete a value, or the key with its whole tree\n"
         "  flreg export KEY                 write the key's tree to stdout\n"
         "  flreg import FILE                apply a file written by export ('-' for stdin):\n"
         "                                   all of it or nothing; UTF-8 text, lines up to\n"
         "                                   " +
         limits +
         "\n"
         "  flreg --help                     show this text\n"
         "\n"
         "KEY is HKCU\\Path or HKLM\\Path (also HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE).\n"
         "An empty VALUE (\"\") is the key's default value.\n"
         "--type: 1 REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY (DATA as hex bytes 01,ff),\n"
         "        4 REG_DWORD (decimal or 0x hex), 7 REG_MULTI_SZ (items split at \\0).\n"
         "Exit status: 0 done, 1 not found or failed, 2 wrong command line.\n";
}

// Names match in any case, with or without "REG_", since n.name + 4 skips that prefix; "dword" and
// "Reg_Dword" both give 4. Otherwise any decimal number that fits 32 bits is taken as it is.
bool ParseType(const std::string& text, uint32_t* type) {
  static const struct {
    const char* name;
    uint32_t type;
  } kNames[] = {{"REG_SZ", 1},
                {"REG_EXPAND_SZ", 2},
                {"REG_BINARY", 3},
                {"REG_DWORD", 4},
                {"REG_MULTI_SZ", 7}};
  for (const auto& n : kNames) {
    if (strcasecmp(text.c_str(), n.name) == 0 || strcasecmp(text.c_str(), n.name + 4) == 0) {
      *type = n.type;
      return true;
    }
  }
  // The ten-digit cap keeps strtoull from overflowing, so only the range test below is needed.
  // "4294967296" passes this cap and fails that test.
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *type = static_cast<uint32_t>(v);
  return true;
}

bool DataForType(uint32_t type, const std::string& text, std::string* bytes, std::string* error) {
  switch (type) {
    case reg::kString:
    case reg::kExpandString:
      *bytes = text;
      return true;
    case reg::kDword: {
      uint32_t bits = 0;
      if (!ParseNumber32(text, &bits)) {
        *error = "DATA for REG_DWORD must be a 32-bit number (decimal or 0x hex): " + text;
        return false;
      }
      // Stored little-endian, so 1500 (0x5dc) becomes dc 05 00 00.
      bytes->assign(4, '\0');
      for (int i = 0; i < 4; ++i) (*bytes)[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
      return true;
    }
    case reg::kMultiString: {
      bytes->clear();
      size_t start = 0;
      // Splits at the two characters backslash and zero. "one\\0two" becomes "one\0two\0\0": each
      // item ends in NUL, and one more NUL ends the list. Empty text gives two NULs.
      for (size_t at; (at = text.find("\\0", start)) != std::string::npos; start = at + 2) {
        *bytes += text.substr(start, at - start) + '\0';
      }
      *bytes += text.substr(start) + '\0' + '\0';
      return true;
    }
    // Commas and spaces are dropped and the rest is read in pairs: "01,ff, 00" gives 01 ff 00. An
    // odd count such as "1" fails because lo is -1, and empty text gives empty data.
    default: {
      bytes->clear();
      std::string digits;
      for (const char ch : text) {
        if (ch != ',' && ch != ' ') digits += ch;
      }
      for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = HexValue(digits[i]);
        const int lo = i + 1 < digits.size() ? HexValue(digits[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          *error =
              "DATA for type " + std::to_string(type) + " must be hex bytes such as 01,ff: " + text;
          return false;
        }
        bytes->push_back(static_cast<char>(hi * 16 + lo));
      }
      return true;
    }
  }
}

// Resets *command, then scans every argument, so options may appear before or after the words. The
// first --help or -h returns help at once, ignoring the rest. --type takes the next argument or
// the text after '='.
bool ParseArgs(const std::vector<std::string>& args, Command* command, std::string* error) {
  *command = Command{};
  std::vector<std::string> words;
  bool type_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      command->verb = Command::kHelp;
      return true;
    }
    if (a == "--type" || a.rfind("--type=", 0) == 0) {
      std::string value;
      if (a == "--type") {
        if (i + 1 >= args.size()) {
          *error = "--type needs a type";
          return false;
        }
        // The type argument is consumed here so it is not counted as a word.
        value = args[++i];
      } else {
        value = a.substr(7);
      }
      if (!ParseType(value, &command->type)) {
        *error = "unknown type: " + value;
        return false;
      }
      type_given = true;
      continue;
    }
    // Only words starting with "--" are options; "-" stays a word, so "import -" can name standard
    // input.
    if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      *error = "unknown option: " + a;
      return false;
    }
    words.push_back(a);
  }
  if (words.empty()) {
    *error = "no command given";
    return false;
  }
  const std::string verb = words[0];
  const size_t n = words.size() - 1;
  struct VerbInfo {
    const char* name;
    Command::Verb verb;
    // min_args and max_args count the words after the verb.
    size_t min_args, max_args;
  } const kVerbs[] = {{"query", Command::kQuery, 1, 2},
                      {"add", Command::kAdd, 1, 3},
                      {"delete", Command::kDelete, 1, 2},
                      {"export", Command::kExport, 1, 1},
                      {"import", Command::kImport, 1, 1}};
  const VerbInfo* info = nullptr;
  for (const VerbInfo& v : kVerbs) {
    if (verb == v.name) info = &v;
  }
  if (info == nullptr) {
    *error = "unknown command: " + verb;
    return false;
  }
  // add takes the key alone or key, value and data; two words, a value without data, are refused.
  if (n < info->min_args || n > info->max_args || (info->verb == Command::kAdd && n == 2)) {
    *error = "wrong number of arguments for " + verb;
    return false;
  }
  // --type is accepted with add even when no DATA follows, in which case the type goes unused.
  if (type_given && info->verb != Command::kAdd) {
    *error = "--type belongs to add";
    return false;
  }
  command->verb = info->verb;
  // import's one word is a file path, so it skips key parsing.
  if (info->verb == Command::kImport) {
    command->file = words[1];
    return true;
  }
  if (!ParseKeyName(words[1], &command->key)) {
    *error = "not a key: " + words[1] + " (write HKCU\\Path or HKLM\\Path)";
    return false;
  }
  // Deleting a bare hive is refused, but deleting a value at the hive root is allowed.
  if (info->verb == Command::kDelete && n == 1 && command->key.path.empty()) {
    *error = "a whole hive cannot be deleted";
    return false;
  }
  if (n >= 2) {
    command->has_value = true;
    command->value_name = words[2];
  }
  // DATA is converted here, so bad DATA is a command-line error with exit status 2 rather than a
  // store failure.
  if (n == 3) return DataForType(command->type, words[3], &command->data, error);
  return true;
}

namespace {

int RunCommand(const Command& command, std::ostream& out, std::ostream& err) {
  switch (command.verb) {
    case Command::kHelp:
      out << Usage();
      return kExitOk;
    case Command::kQuery:
      return RunQuery(command, out, err);
    case Command::kAdd:
      return RunAdd(command, err);
    case Command::kDelete:
      return RunDelete(command, err);
    case Command::kExport:
      return RunExport(command, out, err);
    case Command::kImport:
      return RunImport(command, err);
  }
  // Reached only for a verb outside the enum.
  return kExitUsage;
}

}  // namespace

// The output check runs after every command, help and failures included, so lost output turns
// status 0 into 1.
int Run(const Command& command, std::ostream& out, std::ostream& err) {
  return CheckOutput(RunCommand(command, out, err), out, err);
}

}  // namespace flreg
