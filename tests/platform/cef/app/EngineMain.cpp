// The browser half of a test application: its main.
#include "AppSupport.h"

int main(int argc, char* argv[]) { return EngineTestApp::browserMain(argc, argv); }
