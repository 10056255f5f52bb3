// The browser process of a bench that is an engine program.
#include "EngineBench.h"

int main(int argc, char** argv) {
    const EngineBenchProgram program = makeBenchProgram(argc, argv, true);
    return program.app ? runEngineBench(argc, argv, program.app, program.beforeStart, program.beside) : 2;
}
