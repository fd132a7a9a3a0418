// The questions in use, and the first answers when nobody is asked.
#include "extract/questions.h"

namespace qkyt {

namespace {

class FirstAnswers final : public ExtractQuestions {
 public:
  ExistingFileAnswer AskExistingFile() override { return ExistingFileAnswer::kCancel; }
  std::string AskNewName() override { return {}; }
  DamagedFileAnswer AskBadCrc() override { return DamagedFileAnswer::kKeep; }
};

FirstAnswers firstAnswers;
ExtractQuestions* current = nullptr;

}  // namespace

void SetExtractQuestions(ExtractQuestions* questions) { current = questions; }

ExtractQuestions& Questions() { return current != nullptr ? *current : firstAnswers; }

}  // namespace qkyt
