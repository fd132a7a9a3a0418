#include <cstdlib>

#include "driver/run.h"
#include "driver/startup.h"

int main(int argc, char** argv) {
  try {
    qkyt::EndProgram(qkyt::RunArchive(argc, argv));
  } catch (const qkyt::ProgramEnd& end) {
    // The exit routines registered at start-up run from here.
    std::exit(end.code);
  }
}
