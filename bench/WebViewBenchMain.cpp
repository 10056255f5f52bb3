/*
 * The program's entry: webViewBenchMain gets the arguments and supplies the exit status.
 */
#include "WebViewBenchApp.h"

int main(int argc, char** argv) { return webViewBenchMain(argc, argv); }
