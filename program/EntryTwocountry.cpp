// twocountry: the solution, its accuracy on spheres and along a path, and the
// result files.
#include "program/Main.h"
#include "runtime/Console.h"

int main() {
  twocountry::Main();
  twocountry::EndRun(0);
}
