#include "driver/run.h"
#include "driver/startup.h"

int main(int argc, char** argv) { qkyt::EndProgram(qkyt::RunArchive(argc, argv)); }
