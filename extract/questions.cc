// The first answers, for a caller that asks nobody.
#include "extract/questions.h"

namespace qkyt {

namespace {

class FirstAnswerQuestions final : public ExtractQuestions {
 public:
  ExistingFileAnswer AskExistingFile() override { return ExistingFileAnswer::kCancel; }
  std::string AskNewName() override { return {}; }
  DamagedFileAnswer AskBadCrc() override { return DamagedFileAnswer::kKeep; }
};

}  // namespace

ExtractQuestions& FirstAnswers() {
  static FirstAnswerQuestions answers;  // holds nothing: the same for every run
  return answers;
}

}  // namespace qkyt
