// The browser half of a two-process test application: its main.
#include "support/RouterTestApp.h"

int main(int argc, char* argv[]) { return Vorlyn::TestApp::browserMain(argc, argv); }
