// The observed program's browser half: its main.
#include "entry/ObservedEntry.h"

int main(int argc, char* argv[]) { return observedMain(argc, argv); }
