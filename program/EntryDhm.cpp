// twocountry-dhm: the same run with the statistical test over 200 simulated
// samples after the second accuracy check.
#include "program/Main.h"
#include "runtime/Console.h"

int main() {
  twocountry::Main(true);
  twocountry::EndRun(0);
}
