#pragma once
// The two halves of the observed program (ObservedEntry.cpp says what it prints): the browser's
// main and the start of the renderer role in WebKit's web process, each the program's own entry
// with the observer in front. The renderer role ends with the program's own end.

int observedMain(int argc, char* argv[]);
int observedRendererStart(int argc, char* argv[]);
