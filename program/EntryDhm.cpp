// twocountry-dhm: the same run with the statistical test over 200 simulated
// samples after the second accuracy check (twocountry --statistical-test).
#include "program/Main.h"

int main(int argc, char** argv) { twocountry::RunProgram(argc, argv, "twocountry-dhm", true); }
