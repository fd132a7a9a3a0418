// Extraction's questions asked on the console, with their texts and keys.
#include "driver/questions.h"

#include "console/messages.h"
#include "console/prompts.h"
#include "fileio/paths.h"

namespace qkyt {

namespace {

// The Rename answer: a path name, 79 characters and the terminator.
constexpr int kReadLineSize = static_cast<int>(kDosPathLimit);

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
