// Fuzzes the language-file look-up over outside text: any bytes (UTF-16 with
// mark, UTF-8, garbage) as a file, section and key taken from the input too.
// A look-up never crashes, and a found value never keeps a "\n" escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/lang_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
  const std::string name = input.substr(0, cut < 32 ? cut : 32);
  for (const std::string& section : {std::string("FormPhonesSettings"), name}) {
    for (const std::string& key : {std::string("LabelKey(4)"), name, std::string("msg2")}) {
      const std::string text = common::LookUpLangText(input, section, key);
      if (text.find("\\n") != std::string::npos) std::abort();
      const common::LangCaption caption = common::SplitLangCaption(text);
      if (caption.caption.size() + caption.tooltip.size() + (caption.has_tooltip ? 1 : 0) !=
          text.size()) {
        std::abort();
      }
    }
  }
  return 0;
}
