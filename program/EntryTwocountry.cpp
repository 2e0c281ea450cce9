// twocountry: the solution, its accuracy on spheres and along a path, and the
// result files.
#include "program/Main.h"

int main(int argc, char** argv) { twocountry::RunProgram(argc, argv, "twocountry", false); }
