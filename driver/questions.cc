// Extraction's questions asked on the console, with their texts and keys.
#include "driver/questions.h"

#include "console/messages.h"
#include "console/prompts.h"

namespace qkyt {

namespace {

constexpr int kReadLineSize = 80;  // the Rename answer: 79 characters

class AskTheUser final : public ExtractQuestions {
 public:
  ExistingFileAnswer AskExistingFile() override {
    return static_cast<ExistingFileAnswer>(AskOption("\nFile already exists! ~Cancel, ~Rename, or ~Overwrite? "));
  }
  std::string AskNewName() override {
    std::string line;
    if (ReadLine("Name? ", line, kReadLineSize) <= 0) return {};
    return line;
  }
  DamagedFileAnswer AskBadCrc() override {
    return static_cast<DamagedFileAnswer>(AskOption("\nBad CRC after expansion, ~Keep or ~DELETE file? "));
  }
};

}  // namespace

ExtractQuestions& ConsoleQuestions() {
  static AskTheUser questions;
  return questions;
}

}  // namespace qkyt
