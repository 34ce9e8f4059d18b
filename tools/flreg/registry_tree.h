// Whole-tree operations of flreg on the registry store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flreg/reg_file.h"

namespace flreg {

// The key's values and, when `recursive`, those of every key below it,
// depth first with subkeys in their enumeration order. Store result code.
int32_t ReadSections(const KeyName& key, bool recursive, std::vector<RegSection>* sections);
// Names of the direct subkeys.
int32_t ReadSubkeys(const KeyName& key, std::vector<std::string>* names);
// Deletes the key with everything below it.
int32_t DeleteTree(const KeyName& key);
// Carries out parsed import steps in order; stops at the first failure and
// says which step failed, with its line, in *error. Steps already done stay
// done: run it inside a WriteTransaction for all or nothing.
int32_t ApplySteps(const std::vector<ImportStep>& steps, std::string* error);

}  // namespace flreg
