// The questions extraction puts to its caller: what to do with an output
// file that already exists, and whether to keep a file whose CRC did not
// match. Extraction decides nothing of this itself; the caller hands it the
// questions to ask (the driver asks the user). FirstAnswers asks nobody:
// every question takes its first answer, as a quiet message level does.
#pragma once

#include <string>

namespace qkyt {

// The values are the options' positions in their questions.
enum class ExistingFileAnswer : int { kCancel = 0, kRename = 1, kOverwrite = 2 };
enum class DamagedFileAnswer : int { kKeep = 0, kDelete = 1 };

class ExtractQuestions {
 public:
  virtual ~ExtractQuestions() = default;
  // The output file exists (its "Extracting" line is shown).
  virtual ExistingFileAnswer AskExistingFile() = 0;
  // The new name after Rename, as typed; empty when nothing was typed.
  virtual std::string AskNewName() = 0;
  // An expanded file or printout whose CRC-32 did not match.
  virtual DamagedFileAnswer AskBadCrc() = 0;
};

// The questions that ask nobody.
ExtractQuestions& FirstAnswers();

}  // namespace qkyt
