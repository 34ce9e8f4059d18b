/*
 * Walks and changes registry trees for flreg through platform::registry. ReadSubkeys and
 * ReadSections enumerate by index until kNoMoreItems; ReadSections and DeleteTree recurse depth
 * first, building child names with ChildOf; ApplySteps runs parsed import steps one by one and
 * returns the first store code that is not kSuccess. A subkey or value that disappears between
 * being enumerated and being used answers kNotFound, and the walk passes over it instead of
 * ending.
 */
#include "tools/flreg/registry_tree.h"

#include "platform/registry.h"

namespace flreg {
namespace reg = platform::registry;
namespace {

// Joins a subkey name onto a path with a backslash. An empty path plus "Software" gives
// "Software"; the path "Software" plus "Orvale" gives "Software\Orvale".
KeyName ChildOf(const KeyName& key, const std::string& name) {
  return {key.hive, key.path.empty() ? name : key.path + "\\" + name};
}

}  // namespace

int32_t ReadSubkeys(const KeyName& key, std::vector<std::string>* names) {
  // Cleared first, so after an error *names holds only the names read before the failure.
  names->clear();
  for (uint32_t i = 0;; ++i) {
    std::string name;
    const int32_t rc = reg::EnumKey(key.hive, key.path, i, &name);
    if (rc == reg::kNoMoreItems) return reg::kSuccess;
    if (rc != reg::kSuccess) return rc;
    names->push_back(name);
  }
}

int32_t ReadSections(const KeyName& key, bool recursive, std::vector<RegSection>* sections) {
  RegSection section{key, {}};
  for (uint32_t i = 0;; ++i) {
    RegValue value;
    int32_t rc = reg::EnumValue(key.hive, key.path, i, &value.name);
    if (rc == reg::kNoMoreItems) break;
    if (rc != reg::kSuccess) return rc;
    reg::Value stored;
    rc = reg::QueryValue(key.hive, key.path, value.name, &stored);
    if (rc == reg::kNotFound) continue;  // deleted meanwhile by another process
    if (rc != reg::kSuccess) return rc;
    value.type = stored.type;
    value.data = stored.data;
    section.values.push_back(value);
  }
  // The key's own section is pushed before those of its subkeys, which gives the depth-first
  // order; it is pushed even when the key has no values.
  sections->push_back(section);
  if (!recursive) return reg::kSuccess;
  std::vector<std::string> names;
  const int32_t rc = ReadSubkeys(key, &names);
  if (rc != reg::kSuccess) return rc;
  for (const std::string& name : names) {
    const int32_t sub = ReadSections(ChildOf(key, name), true, sections);
    // A subkey removed since its name was read answers kNotFound and is skipped.
    if (sub != reg::kSuccess && sub != reg::kNotFound) return sub;
  }
  return reg::kSuccess;
}

int32_t DeleteTree(const KeyName& key) {
  std::vector<std::string> names;
  int32_t rc = ReadSubkeys(key, &names);
  if (rc != reg::kSuccess) return rc;
  for (const std::string& name : names) {
    rc = DeleteTree(ChildOf(key, name));
    if (rc != reg::kSuccess && rc != reg::kNotFound) return rc;
  }
  // The children are deleted first, so the key itself has no subkeys left when it is deleted.
  return reg::DeleteKey(key.hive, key.path);
}

int32_t ApplySteps(const std::vector<ImportStep>& steps, std::string* error) {
  for (const ImportStep& step : steps) {
    int32_t rc = reg::kSuccess;
    std::string what;
    switch (step.kind) {
      case ImportStep::kCreateKey:
        rc = reg::CreateKey(step.key.hive, step.key.path);
        what = "create " + FormatKeyName(step.key);
        break;
      case ImportStep::kDeleteTree:
        rc = DeleteTree(step.key);
        // Deleting a key that is already gone counts as done, so importing the same file twice
        // gives the same result.
        if (rc == reg::kNotFound) rc = reg::kSuccess;
        what = "delete " + FormatKeyName(step.key);
        break;
      case ImportStep::kSetValue:
        rc = reg::SetValue(step.key.hive, step.key.path, step.value.name, step.value.type,
                           step.value.data);
        what = "set " + QuoteText(step.value.name) + " in " + FormatKeyName(step.key);
        break;
      case ImportStep::kDeleteValue:
        rc = reg::DeleteValue(step.key.hive, step.key.path, step.value.name);
        if (rc == reg::kNotFound) rc = reg::kSuccess;
        what = "delete " + QuoteText(step.value.name) + " in " + FormatKeyName(step.key);
        break;
    }
    if (rc != reg::kSuccess) {
      *error = "line " + std::to_string(step.line) + ": cannot " + what + " (error " +
               std::to_string(rc) + ")";
      return rc;
    }
  }
  return reg::kSuccess;
}

}  // namespace flreg
