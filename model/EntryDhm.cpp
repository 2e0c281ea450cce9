// twocountry-dhm: the same run with the statistical test over 200 simulated
// samples after the second accuracy check.
#include "model/Main.h"
#include "runtime/Console.h"

int main() {
  twocountry::StartRun();
  twocountry::Main(true);
  twocountry::EndRun(0);
}
