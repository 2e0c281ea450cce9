// twocountry: the solution, its accuracy on spheres and along a path, and the
// result files.
#include "model/Main.h"
#include "runtime/Console.h"

int main() {
  twocountry::StartRun();
  twocountry::Main();
  twocountry::EndRun(0);
}
