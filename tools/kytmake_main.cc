// kytmake: writes KYT archives and self-extracting files.
#include <iostream>
#include <string>
#include <vector>

#include "tools/kytmake.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qkyt::tools::KytmakeMain(args, std::cout, std::cerr);
}
