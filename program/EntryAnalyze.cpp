// twocountry-analyze: the simulation and business-cycle moments of a finished run.
#include "program/Analyze.h"

int main(int argc, char** argv) { twocountry::RunAnalysis(argc, argv); }
