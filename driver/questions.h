// The user's answers to extraction's questions: one-key questions on the
// console (AskOption), the new name read as a line.
#pragma once

#include "extract/questions.h"

namespace qkyt {

// The console questions, one for the whole program.
ExtractQuestions& ConsoleQuestions();

}  // namespace qkyt
