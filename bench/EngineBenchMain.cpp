// The browser half of an engine bench: its main.
#include "EngineBench.h"

int main(int argc, char** argv) { return benchMain(argc, argv); }
