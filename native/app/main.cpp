// The executable's entry: every role of the program starts here.

#include "app/ProcessEntry.h"

int main(int argc, char* argv[]) { return Vorlyn::processEntry(argc, argv); }
